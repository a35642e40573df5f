#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace orvan {

/// What keeps receipts from being taken or booked just now, each with the words that say so, for the dashboard.
/// Thread-safe; its lock is a leaf, and `OnChange` is called with no lock held.
class TReceiptTroubles {
public:
    enum class TSubject {
        Activation,   ///< The interface would not become active.
        Store,        ///< The database refuses to store, as a full disk makes it.
        Watch,        ///< The exchange folder cannot be watched at the connector.
        PickUp,       ///< The postings file cannot be fetched.
        Held,         ///< A fetched file waits, as things are set up.
        Exchange,     ///< The exchange folder is not that of the device it was set for.
        PostingsOff,  ///< The feature is off, so no file is taken.
        Unstored,     ///< A fetched file's receipts cannot be stored, as on a full disk.
    };

    explicit TReceiptTroubles(std::function<void()> onChange = {}) : OnChange(std::move(onChange)) {}

    void Set(TSubject subject, std::string text);
    void Clear(TSubject subject);
    std::vector<std::pair<TSubject, std::string>> List() const;

    static const char* NameOf(TSubject subject);

private:
    const std::function<void()> OnChange;
    mutable std::mutex Mutex;
    std::map<TSubject, std::string> Troubles;  // guarded by Mutex
};

}  // namespace orvan
