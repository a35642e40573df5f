#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>
#include <variant>

namespace orvan {

/// A kind of trouble that may come again and again, counted while it comes in a row: so that one of them is tried
/// again, and a run of them is said once, when it is as long as the patience for it, and said to be over when it ends.
class TTroubleRun {
public:
    explicit constexpr TTroubleRun(int length) : Length(length) {}

    /// One more in a row. True when the run has grown as long as its length, the first time only until it ends.
    bool Add() { return ++Count >= Length && !std::exchange(Raised, true); }
    /// The trouble is gone, or given up. True when its run had been said, so that it is said to be over too.
    bool End() {
        Count = 0;
        return std::exchange(Raised, false);
    }
    /// How many in a row, this one included.
    int GetCount() const { return Count; }
    bool IsLong() const { return Count >= Length; }

private:
    int Length;
    int Count = 0;
    bool Raised = false;
};

/// How the pick-up learns of a new POSTINGS.DAT.
enum class TWatch {
    Register,  ///< the monitor is to be registered, and the directory listed then
    Monitor,   ///< the connector's notifications say it, or the first listing after an activation
    Poll,      ///< a listing every poll period says it
};

/// What is known of the exchange directory beyond what the ledger keeps, and so what the pick-up looks at next. Only
/// one of them is ever known: each but the first two leads to a listing, which shows a POSTINGS.DAT as well. Each of
/// those keeps whether a POSTINGS.DAT was noticed since it began, for the listing may have been taken before the file
/// came, and its reply come after the word of it.
namespace look {

/// Nothing that waits: the next notification or poll period leads on.
struct TNothing {};
/// A POSTINGS.DAT is there, as a notification or a listing said: it is renamed next.
struct TDelivered {};
/// The rename of POSTINGS.DAT is out. A notification meanwhile may be of the file after it.
struct TRenaming {
    bool Replacing = false;  // it may overwrite "postings.pms"
    bool NoticedSince = false;
};
/// The rename went unanswered, and only listings can tell what it did. A listing that shows neither file may come too
/// soon, so that many are taken.
struct TRenameOutcome {
    int LooksLeft = 0;
    bool NoticedSince = false;
};
/// Something there was put off for the local file: a listing is due once it is gone.
struct TPutOff {
    bool NoticedSince = false;
};
/// A delete of "postings.pms" was answered, with OK or with an error: a listing shows whether it was done.
struct TDeleteAnswered {
    int32_t Error = 0;  // 0 for OK
    bool NoticedSince = false;
};

}  // namespace look

using TLook = std::variant<look::TNothing, look::TDelivered, look::TRenaming, look::TRenameOutcome, look::TPutOff,
                           look::TDeleteAnswered>;

/// Whether a POSTINGS.DAT is known to wait, whatever else is known.
inline bool KnowsDelivered(const TLook& known) {
    return std::visit(
        [](const auto& each) {
            if constexpr (std::is_same_v<std::decay_t<decltype(each)>, look::TDelivered>)
                return true;
            else if constexpr (requires { each.NoticedSince; })
                return each.NoticedSince;
            else
                return false;
        },
        known);
}

/// A POSTINGS.DAT was noticed: it is renamed next, or after the listing that is due, whatever that shows.
inline void NoticeDelivered(TLook& known) {
    if (std::holds_alternative<look::TNothing>(known))
        known = look::TDelivered{};
    else
        std::visit(
            [](auto& each) {
                if constexpr (requires { each.NoticedSince; })
                    each.NoticedSince = true;
            },
            known);
}

}  // namespace orvan
