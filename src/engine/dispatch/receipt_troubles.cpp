#include "engine/dispatch/receipt_troubles.h"

namespace orvan {

void TReceiptTroubles::Set(TSubject subject, std::string text) {
    {
        std::lock_guard lock(Mutex);
        std::string& held = Troubles[subject];
        if (held == text)
            return;
        held = std::move(text);
    }
    if (OnChange)
        OnChange();
}

void TReceiptTroubles::Clear(TSubject subject) {
    {
        std::lock_guard lock(Mutex);
        if (Troubles.erase(subject) == 0)
            return;
    }
    if (OnChange)
        OnChange();
}

std::vector<std::pair<TReceiptTroubles::TSubject, std::string>> TReceiptTroubles::List() const {
    std::lock_guard lock(Mutex);
    return {Troubles.begin(), Troubles.end()};
}

const char* TReceiptTroubles::NameOf(TSubject subject) {
    constexpr const char* Names[] = {"activation", "store",    "watch",       "pickUp",
                                     "held",       "exchange", "postingsOff", "unstored"};
    return Names[static_cast<size_t>(subject)];
}

}  // namespace orvan
