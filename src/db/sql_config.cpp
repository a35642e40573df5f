#include "db/sql_config.h"

#include <algorithm>

namespace orvan {

SQLite::TRead<std::optional<xstring>> TSQLConfig::ReadValue(std::string_view section, std::string_view key) const {
    return Read("SELECT Value FROM 'Interface.Config' WHERE Section=? AND Key=? ORDER BY _ROWID_ LIMIT 1", section, key)
        .Then([](const SQLite::TSQLResult& rows) -> std::optional<xstring> {
            const auto row = rows.First();
            if (!row)
                return std::nullopt;
            return row.Text(0);
        });
}

SQLite::TRead<bool> TSQLConfig::HasValue(std::string_view section, std::string_view key) const {
    return ReadValue(section, key).Then([](const std::optional<xstring>& value) { return value.has_value(); });
}

SQLite::TRead<xstring> TSQLConfig::ReadText(std::string_view section, std::string_view key,
                                            std::string_view fallback) const {
    return ReadValue(section, key).Then([fallback](std::optional<xstring> value) {
        return value ? std::move(*value) : xstring(fallback);
    });
}

SQLite::TRead<bool> TSQLConfig::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
    return ReadText(section, key).Then([fallback](const xstring& text) {
        return text.empty() ? fallback : text != "0" && !EqualsIgnoreCase(text, "false");
    });
}

xstring TSQLConfig::FirstWord(std::string_view text) {
    constexpr std::string_view Blanks = " \t\n\v\f\r";
    text.remove_prefix(std::min(text.find_first_not_of(Blanks), text.size()));
    return text.substr(0, text.find_first_of(Blanks));
}

SQLite::TRead<xtime> TSQLConfig::ReadVantorDate() const {
    return ReadText("System", "VantorDate").Then([](const xstring& date) {
        return date.empty() ? xtime() : xtime(date, "YYYYMMDD");
    });
}

xstring TSQLConfig::GetVantorVersion() const {
    return GetText("System", "VantorVersion", "0");
}

bool TSQLConfig::SetValue(std::string_view section, std::string_view key, std::string_view value) {
    const xstring stored = xstring(value).ReplaceAll("'", "\"");
    const auto lock = Lock();
    const auto updated = Execute(
        "UPDATE 'Interface.Config' SET Value=? WHERE _ROWID_="
        "(SELECT min(_ROWID_) FROM 'Interface.Config' WHERE Section=? AND Key=?)",
        stored, section, key);
    return updated && (updated.Changes > 0 || InsertRow(Table, {section, key, stored}));
}

bool TSQLConfig::SetNumber(std::string_view section, std::string_view key, uint32_t number) {
    return SetValue(section, key, xstring(number));
}

bool TSQLConfig::DeleteValue(std::string_view section, std::string_view key) {
    if (key.empty())
        return Execute("DELETE FROM 'Interface.Config' WHERE Section=?", section).Ok();
    return Execute("DELETE FROM 'Interface.Config' WHERE Section=? AND Key=?", section, key).Ok();
}

std::optional<uint32_t> TSQLConfig::NextCounter(std::string_view section, std::string_view key) {
    // Inside a transaction a failed read fails the write, so it cannot start the counter again at 1.
    auto transaction = BeginTransaction();
    const auto stored = ReadText(section, key);
    if (!stored)
        return std::nullopt;
    const uint32_t next = std::max(stored->ToNumber<uint32_t>() + 1, 1u);
    SetNumber(section, key, next);
    return transaction.Commit() ? std::optional(next) : std::nullopt;
}

}  // namespace orvan
