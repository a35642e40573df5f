#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/time/xtime.h"
#include "engine/trigger.h"
#include "platform/event.h"

namespace orvan {

/// Error rows and GUI events on their way to the main thread. Any thread may post one whatever locks it holds, and a
/// row does not fall into a transaction that its cause is about to roll back. Thread-safe; its lock is a leaf.
class TNotices {
public:
    struct TErrorRow {
        std::string Level;
        std::string Text;
        xtime Time = xtime::Now();
    };

    struct TGuiEvent {
        TTrigger Code;
        int Value;

        bool operator==(const TGuiEvent&) const = default;
    };

    /// Beyond a thousand waiting rows new ones are dropped; the log has their texts.
    void Post(TErrorRow row);
    /// An equal event that still waits gives way to this one.
    void Post(TGuiEvent event);

    std::vector<TErrorRow> TakeErrorRows();
    std::vector<TGuiEvent> TakeGuiEvents();

    /// Keeps rows that could not be stored, to be tried again and listed meanwhile. Beyond a thousand the newest go.
    void KeepUnstored(std::vector<TErrorRow> rows);
    std::vector<TErrorRow> TakeUnstored();
    std::vector<TErrorRow> GetUnstored() const;

    /// Set by every `Post`, and reset by the wait that it ends.
    platform::TEvent& GetEvent() { return Posted; }

private:
    platform::TEvent Posted{platform::TEvent::TReset::Auto};
    mutable std::mutex Mutex;
    std::vector<TErrorRow> ErrorRows;  // guarded by Mutex
    std::vector<TErrorRow> Unstored;   // guarded by Mutex
    std::vector<TGuiEvent> GuiEvents;  // guarded by Mutex
};

}  // namespace orvan
