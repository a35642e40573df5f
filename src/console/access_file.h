#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text/xstring.h"

namespace orvan {

class TLog;
class xtime;

/// The bits of an account's rights.
namespace TRights {
inline constexpr uint32_t Console = 2;
inline constexpr uint32_t UnboundConsole = 4;  ///< A console that belongs to no instance.
inline constexpr uint32_t Web = 16;
inline constexpr uint32_t All = 0xffff;
}  // namespace TRights

enum class TAccountKind : uint32_t { Ordinary = 2, Developer = 6 };

struct XUser {
    xstring Name;    ///< Only a name in lower case can log in.
    xstring Digest;  ///< See `XUserTable::Digest`. Empty for the day account.
    xstring Description;
    uint32_t Rights = 0;
    TAccountKind Kind = TAccountKind::Ordinary;
};

/// The two secret numbers that turn a date into that day's password. Neither is 0.
struct TDayPassword {
    xstring For(const xtime& day) const;

    uint32_t Factor;
    uint32_t Modulus;
};

/// What "access.json" holds: everything that lets someone in. It is a file, and not a table, because the login must
/// work while the database is closed.
struct TAccessFile {
    /// Beside the program.
    static std::string GetPath();

    /// A missing file lets nobody in. Neither does one that is malformed or cannot be read, and that is logged.
    /// The log may be null.
    static TAccessFile Read(TLog* log, const std::string& path = GetPath());

    /// Whether the program package with this SHA-256, in hexadecimal, may be installed.
    bool TrustsUpdate(std::string_view sha256) const;

    std::vector<XUser> Accounts;
    std::optional<TDayPassword> DayPassword;
    std::vector<xstring> TrustedUpdates;
};

}  // namespace orvan
