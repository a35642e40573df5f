#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/time/xtime.h"
#include "console/access_file.h"

namespace orvan {

/// The accounts that may log in. Several may share a name, each with its own password. Not thread-safe.
///
/// Unless an operation says otherwise, names and SHA-1 texts may be given in either case.
class XUserTable {
public:
    enum class TPassword {
        Plain,
        Sha1,  ///< Its SHA-1 digest in hexadecimal, as the browser sends it.
    };

    /// The file's accounts and, if it has a day password, the day account "kiv".
    explicit XUserTable(TAccessFile access);

    /// From "access.json" as it is now. The log, which may be null, is told of a malformed file.
    static XUserTable BuildDefault(TLog* log) { return XUserTable(TAccessFile::Read(log)); }

    /// What is stored in place of a password: the MD5 of the lower-case name followed by the upper-case SHA-1 text.
    static xstring Digest(xstring name, xstring passwordSha1);

    /// Whether an account has this name and password, and one of these rights. Never true of the day account.
    bool CheckLogin(xstring name, const xstring& password, uint32_t rights, TPassword form) const;
    /// The same for the day account alone.
    bool CheckDayLogin(xstring name, std::string_view passwordSha1, uint32_t rights,
                       const xtime& today = xtime::Now()) const;

    /// The first account with this name and password. An empty password matches every account: this is no login check.
    std::optional<XUser> Find(xstring name, const xstring& passwordSha1 = {}) const;
    bool Exists(const xstring& name) const { return Find(name).has_value(); }
    /// Each name once, in the order of the accounts.
    std::vector<xstring> GetNames() const;

    /// Appends an ordinary account, with name and digest as given. False when the name exists.
    bool Add(const xstring& name, const xstring& digest, uint32_t rights);
    /// Removes the accounts of exactly this name.
    void Remove(std::string_view name);

private:
    bool Admits(std::string_view name, std::string_view digest, uint32_t rights) const;

    std::vector<XUser> Users;
    std::optional<TDayPassword> DayPassword;
};

}  // namespace orvan
