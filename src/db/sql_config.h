#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

#include "base/text/xstring.h"
#include "base/time/xtime.h"
#include "db/sql_base.h"

namespace orvan {

/// The settings: rows of Section, Key and Value in "Interface.Config". Of two rows for one key, the older counts.
///
/// The Read forms give the setting or the failure to read it, which is never its default. The Get forms give the
/// default for both, as they do while the database is closed: they are for a setting that only shapes what follows,
/// read where a TReadWatch notices the failure. A setting whose failure must stop something is read with a Read form.
class TSQLConfig : public TSQLBase {
public:
    static constexpr std::string_view Table = "Interface.Config";

    /// The section of what the program remembers for itself.
    static constexpr std::string_view StateSection = "~";
    /// Set there while System/VantorDate is still the date of the first start, which a clock that was wrong then may
    /// have put far ahead, rather than a date that the PMS has named.
    static constexpr std::string_view DefaultVantorDateKey = "DefaultVantorDate";

    explicit TSQLConfig(TSQLBase& main) : TSQLBase(&main) {}

    /// The stored text, which may be empty; nothing when there is no row.
    SQLite::TRead<std::optional<xstring>> ReadValue(std::string_view section, std::string_view key) const;
    /// Whether there is a row.
    SQLite::TRead<bool> HasValue(std::string_view section, std::string_view key) const;

    /// The stored text, even an empty one; the default only when there is no row.
    SQLite::TRead<xstring> ReadText(std::string_view section, std::string_view key,
                                    std::string_view fallback = {}) const;
    xstring GetText(std::string_view section, std::string_view key, std::string_view fallback = {}) const {
        return Or(ReadText(section, key, fallback), xstring(fallback));
    }

    // For the typed getters an empty text means the default too.

    /// "0" and "false", in any case, are false; all else is true.
    SQLite::TRead<bool> ReadBool(std::string_view section, std::string_view key, bool fallback = false) const;
    bool GetBool(std::string_view section, std::string_view key, bool fallback = false) const {
        return Or(ReadBool(section, key, fallback), fallback);
    }

    /// The number that the text begins with, else 0: `ReadValue<uint32_t>("ComServer", "Port", 90)`.
    template <Integer T>
    SQLite::TRead<T> ReadValue(std::string_view section, std::string_view key,
                               std::type_identity_t<T> fallback = 0) const {
        return ReadText(section, key).Then([fallback](const xstring& text) {
            return text.empty() ? fallback : StringToNumber<T>(text);
        });
    }
    template <Integer T>
    T GetValue(std::string_view section, std::string_view key, std::type_identity_t<T> fallback = 0) const {
        return Or(ReadValue<T>(section, key, fallback), fallback);
    }

    /// The first word of the text: `ReadValue<xstring>("ComServer", "IP")`.
    template <std::same_as<xstring> T>
    SQLite::TRead<xstring> ReadValue(std::string_view section, std::string_view key,
                                     std::string_view fallback = {}) const {
        return ReadText(section, key).Then([fallback](const xstring& text) {
            return text.empty() ? xstring(fallback) : FirstWord(text);
        });
    }
    template <std::same_as<xstring> T>
    xstring GetValue(std::string_view section, std::string_view key, std::string_view fallback = {}) const {
        return Or(ReadValue<T>(section, key, fallback), xstring(fallback));
    }

    /// The PMS's business date, at midnight; invalid when none is stored.
    SQLite::TRead<xtime> ReadVantorDate() const;
    xtime GetVantorDate() const { return Or(ReadVantorDate(), xtime()); }

    /// "0" until the PMS has told its version.
    xstring GetVantorVersion() const;

    /// Apostrophes are stored as double quotes. False when nothing was stored.
    bool SetValue(std::string_view section, std::string_view key, std::string_view value);
    bool SetNumber(std::string_view section, std::string_view key, uint32_t number);

    /// An empty key deletes the whole section.
    bool DeleteValue(std::string_view section, std::string_view key);

    /// Stores and returns the stored number plus one, starting at 1 and never 0. Nothing when it could not be stored:
    /// a number that is handed out is never handed out again.
    std::optional<uint32_t> NextCounter(std::string_view section, std::string_view key);

private:
    static xstring FirstWord(std::string_view text);

    template <class T>
    static T Or(SQLite::TRead<T> read, T fallback) {
        return read ? *std::move(read) : std::move(fallback);
    }
};

}  // namespace orvan
