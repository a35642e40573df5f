#pragma once

#include <cstdint>

#include "base/text/xstring.h"

namespace orvan {

/// One piece of work for an automate: a row of the table "Messages". Messages with the same Automate, AutomateClass,
/// MessageID and QueueClient form a queue, which is worked off in the order of Ref.
struct TMessage {
    uint32_t Ref = 0;  ///< given by the table and never reused; 0 while the message is not stored
    int Automate = 0;
    int AutomateClass = 0;
    int Client = 0;
    int QueueClient = 0;
    int MessageID = 0;  ///< the message kind (`TMessageKind`), named after its column; the message's id is Ref
    int ResNo = 0;
    xstring Command;      ///< XML
    xstring Flags;        ///< XML
    xstring MessageType;  ///< the name of the kind
    bool Pending = true;  ///< in memory only: no automate has taken it yet

    /// The same for all messages of one queue.
    uint32_t QueueKey() const {
        const auto shifted = [](int part, int bits) { return static_cast<uint32_t>(part) << bits; };
        return shifted(Automate, 24) + shifted(AutomateClass, 16) + shifted(MessageID, 8) + shifted(QueueClient, 0);
    }

    bool operator==(const TMessage&) const = default;
};

}  // namespace orvan
