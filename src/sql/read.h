#pragma once

#include <type_traits>
#include <utility>
#include <variant>

#include "base/exception.h"
#include "sql/result.h"

namespace orvan::SQLite {

/// The failure of a read, handed on as the outcome of another: `if (!rows) return TReadFailure(rows.Status());`
struct TReadFailure {
    TSQLStatus Status;
};

/// What a read of the database gave: its value, or the failure that left it without one. A failure is never an empty
/// value, so the value is reached only through the outcome: test the read, and only then take `*read`.
///
///     const auto rooms = Database.Read("SELECT RoomName FROM 'Rooms' WHERE Client=?", client);
///     if (!rooms)
///         return TReadFailure(rooms.Status());
///     for (const TSQLRow& row : *rooms) ...
///
/// Taking the value of a read whose outcome nobody has looked at, or of one that failed, throws TMyException.
template <class T>
class [[nodiscard]] TRead {
public:
    TRead(T value) : Outcome(std::in_place_index<0>, std::move(value)) {}
    /// Its code is never 0: a failure without one counts as code 1.
    TRead(TReadFailure failure) : Outcome(std::in_place_index<1>, std::move(failure.Status)) {
        if (std::get<1>(Outcome).Ok())
            std::get<1>(Outcome).Code = 1;
    }

    bool Ok() const {
        Looked = true;
        return Outcome.index() == 0;
    }
    explicit operator bool() const { return Ok(); }

    /// Why the read failed; for one that did not, success.
    const TSQLStatus& Status() const {
        Looked = true;
        static const TSQLStatus Succeeded;
        return Outcome.index() == 1 ? std::get<1>(Outcome) : Succeeded;
    }

    /// The failure, to hand on.
    TReadFailure Failure() const { return {Status()}; }

    const T& operator*() const& { return std::get<0>(Checked()); }
    T&& operator*() && { return std::move(std::get<0>(Checked())); }
    const T* operator->() const { return &std::get<0>(Checked()); }

    /// The same outcome with the value turned into another; a failure stays that failure.
    template <class F>
    auto Then(F&& convert) && -> TRead<std::invoke_result_t<F, T&&>> {
        if (!Ok())
            return Failure();
        return std::forward<F>(convert)(std::move(std::get<0>(Outcome)));
    }

private:
    const std::variant<T, TSQLStatus>& Checked() const {
        MY_ASSERT_TEXT(Looked, "a read taken before its outcome was looked at");
        MY_ASSERT_TEXT(Outcome.index() == 0, "a failed read taken as rows");
        return Outcome;
    }
    std::variant<T, TSQLStatus>& Checked() {
        std::as_const(*this).Checked();
        return Outcome;
    }

    std::variant<T, TSQLStatus> Outcome;
    mutable bool Looked = false;
};

/// The rows of a query, or its failure.
using TSQLRead = TRead<TSQLResult>;

}  // namespace orvan::SQLite
