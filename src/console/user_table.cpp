#include "console/user_table.h"

#include <algorithm>

#include "base/hash/digest.h"

namespace orvan {

XUserTable::XUserTable(TAccessFile access) : Users(std::move(access.Accounts)), DayPassword(access.DayPassword) {
    if (DayPassword)
        Users.push_back({.Name = "kiv", .Description = "Day account", .Rights = TRights::All});
}

xstring XUserTable::Digest(xstring name, xstring passwordSha1) {
    return TMd5::HexDigest(name.ToLower() + passwordSha1.ToUpper());
}

bool XUserTable::CheckLogin(xstring name, const xstring& password, uint32_t rights, TPassword form) const {
    const xstring digest = Digest(name, form == TPassword::Plain ? TSha1::HexDigest(password) : password);
    return Admits(name.ToLower(), digest, rights);
}

bool XUserTable::CheckDayLogin(xstring name, std::string_view passwordSha1, uint32_t rights, const xtime& today) const {
    return DayPassword && EqualsIgnoreCase(passwordSha1, TSha1::HexDigest(DayPassword->For(today))) &&
           Admits(name.ToLower(), {}, rights);
}

bool XUserTable::Admits(std::string_view name, std::string_view digest, uint32_t rights) const {
    return std::ranges::any_of(Users, [&](const XUser& user) {
        return user.Name == name && user.Digest == digest && (user.Rights & rights) != 0;
    });
}

std::optional<XUser> XUserTable::Find(xstring name, const xstring& passwordSha1) const {
    name.ToLower();
    const xstring digest = Digest(name, passwordSha1);
    const auto found = std::ranges::find_if(
        Users, [&](const XUser& user) { return user.Name == name && (passwordSha1.empty() || user.Digest == digest); });
    return found == Users.end() ? std::nullopt : std::optional(*found);
}

std::vector<xstring> XUserTable::GetNames() const {
    std::vector<xstring> names;
    for (const XUser& user : Users) {
        if (std::ranges::find(names, user.Name) == names.end())
            names.push_back(user.Name);
    }
    return names;
}

bool XUserTable::Add(const xstring& name, const xstring& digest, uint32_t rights) {
    if (Exists(name))
        return false;
    Users.push_back({.Name = name, .Digest = digest, .Rights = rights});
    return true;
}

void XUserTable::Remove(std::string_view name) {
    std::erase_if(Users, [&](const XUser& user) { return user.Name == name; });
}

}  // namespace orvan
