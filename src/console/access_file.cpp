#include "console/access_file.h"

#include <algorithm>

#include "base/files/files.h"
#include "base/json/json.h"
#include "base/log/log.h"
#include "base/text/xstream.h"

namespace orvan {
namespace {

constexpr size_t Md5Digits = 32;
constexpr size_t Sha256Digits = 64;

bool IsHex(std::string_view text, size_t digits) {
    return text.size() == digits && text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

bool IsListOrMissing(const Json::Value& value) {
    return value.isArray() || value.isNull();
}

std::optional<XUser> ParseAccount(const Json::Value& entry) {
    xstring name = JsonString(entry, "name").value_or("");
    xstring digest = JsonString(entry, "digest").value_or("");
    const auto rights = JsonUInt(entry, "rights");
    if (name.empty() || !IsHex(digest, Md5Digits) || !rights)
        return std::nullopt;

    XUser account{name.ToLower(), digest.ToUpper(), JsonText(entry, "description"), *rights};
    if (const auto kind = JsonUInt(entry, "kind"))
        account.Kind = static_cast<TAccountKind>(*kind);
    return account;
}

std::optional<TAccessFile> Parse(std::string_view text) {
    const auto root = ParseJsonObject(text);
    if (!root)
        return std::nullopt;
    const Json::Value& accounts = JsonMember(*root, "accounts");
    const Json::Value& updates = JsonMember(*root, "trusted_updates");
    if (!IsListOrMissing(accounts) || !IsListOrMissing(updates))
        return std::nullopt;

    TAccessFile file;
    for (const Json::Value& entry : accounts) {
        auto account = ParseAccount(entry);
        if (!account)
            return std::nullopt;
        file.Accounts.push_back(std::move(*account));
    }
    for (const Json::Value& entry : updates) {
        if (!IsHex(file.TrustedUpdates.emplace_back(JsonText(entry)), Sha256Digits))
            return std::nullopt;
    }
    if (const Json::Value& day = JsonMember(*root, "day_password"); !day.isNull()) {
        const auto factor = JsonUInt(day, "factor");
        const auto modulus = JsonUInt(day, "modulus");
        if (!factor || !modulus)
            return std::nullopt;
        if (*factor != 0 && *modulus != 0)
            file.DayPassword = {*factor, *modulus};
    }
    return file;
}

}  // namespace

xstring TDayPassword::For(const xtime& day) const {
    return xstring(day.Format("%d%m%Y").ToNumber<uint32_t>() * Factor % Modulus);
}

std::string TAccessFile::GetPath() {
    return GetProgramDirectory() + "access.json";
}

TAccessFile TAccessFile::Read(TLog* log, const std::string& path) {
    const auto text = ReadFile(path);
    if (!text && platform::LastFileError().Code == platform::TFileError::FileNotFound)
        return {};
    if (auto file = text ? Parse(*text) : std::nullopt)
        return std::move(*file);
    if (log)
        log->Log(Concat("access: ", path, text ? " is malformed" : " cannot be read", ", it lets nobody in"),
                 TLevel::Setup);
    return {};
}

bool TAccessFile::TrustsUpdate(std::string_view sha256) const {
    return std::ranges::any_of(TrustedUpdates, [&](const xstring& known) { return EqualsIgnoreCase(known, sha256); });
}

}  // namespace orvan
