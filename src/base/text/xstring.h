#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text/numbers.h"

namespace orvan {

enum class TMatchCase { Exact = 0, Ignore = 8 };

enum class TRecode {
    Latin1ToUtf8 = 2,      ///< every byte above 127 becomes two, also when the text is UTF-8 already
    EscapeAmpersands = 3,  ///< an "&" that begins no XML reference becomes "&#38;"
    Utf8ToLatin1 = 10,     ///< a sequence becomes its byte (32 to 255) or "?"; single bytes stay
};

/// The program's text type: a byte string without an attached encoding. Only ASCII letters have a case. It adds no
/// state to the standard string, and positions out of range give empty texts, not exceptions.
class xstring : public std::string {
public:
    using std::string::string;
    xstring() = default;
    xstring(const char* text) : std::string(text) {}
    xstring(const std::string& text) : std::string(text) {}
    xstring(std::string&& text) noexcept : std::string(std::move(text)) {}
    xstring(std::string_view text) : std::string(text) {}

    /// The decimal text of a number.
    template <Integer T>
    explicit xstring(T number) : std::string(std::to_string(number)) {}

    // Changes in place. Each returns this text, so that calls chain.

    xstring& ToLower();
    xstring& ToUpper();
    xstring& TrimLeft(char ch = ' ');
    xstring& TrimRight(char ch = ' ');
    xstring& Trim(char ch = ' ');

    /// Replaces every occurrence from `start` on. Inserted text is not searched again; an empty `search` finds nothing.
    xstring& ReplaceAll(std::string_view search, std::string_view replacement, size_t start = 0);

    xstring& Delete(size_t pos, size_t count);

    /// Cuts the text before the first marker; without one it stays as it is.
    xstring& TruncateAt(std::string_view marker);

    /// Keeps what follows the first marker; without one the text becomes empty.
    xstring& RemoveThrough(std::string_view marker);

    /// Appends lower-case letters and digits that cannot be guessed.
    xstring& AppendRandom(uint16_t count);

    // Parts and searches.

    bool Contains(std::string_view part) const { return find(part) != npos; }

    /// `length` characters from `pos`; a length of 0 means all the rest.
    [[nodiscard]] xstring Mid(size_t pos, size_t length = 0) const;

    /// What follows the first marker; empty when the marker is empty or missing.
    [[nodiscard]] xstring After(std::string_view marker) const;

    /// A copy with every apostrophe doubled. It adds none around the text.
    [[nodiscard]] xstring SqlQuoted() const;

    /// The pieces between the separators, without the empty ones. An empty separator gives none.
    std::vector<xstring> Split(std::string_view separator) const;

    /// Splits only where `separator` follows `escape`; a doubled `escape` stands for one. Empty pieces are kept,
    /// except a last one.
    std::vector<xstring> SplitEscaped(char separator, char escape) const;

    /// The first piece that holds `key` anywhere, with the key taken out; empty when there is none.
    xstring GetTokenValue(std::string_view key, std::string_view separator) const;
    xstring GetTokenValue(std::string_view name, std::string_view assignment, std::string_view separator) const;

    /// Whether the Perl-style pattern matches anywhere. An empty pattern matches only the empty text, a faulty one
    /// nothing. For many texts against one pattern, see platform::TPattern.
    bool Matches(std::string_view pattern, TMatchCase matchCase = TMatchCase::Exact) const;

    // Numbers.

    /// The number at the start of the text, or `fallback` when there is no digit; see orvan::ToNumber.
    template <std::integral T>
    T ToNumber(T fallback = {}) const {
        return orvan::ToNumber<T>(*this, fallback);
    }

    /// The same, and `end` receives the place where reading stopped.
    template <std::integral T>
    T ToNumber(const char*& end) const {
        const auto number = detail::ReadDecimal(*this, detail::NumberBlanks);
        end = data() + number.End;
        return number.Wrapped<T>();
    }

    /// Reads digits of a base from 2 to 16, modulo 2^32. Base 0 means 16 after a leading "x" or "X", else 10.
    static uint32_t ParseInteger(std::string_view text, unsigned base = 0);

    /// Trims and lower-cases; a text with an "x" becomes the signed 32-bit value of the hexadecimal digits behind it.
    xstring& HexToDecimal();

    /// The decimal number in this text as "0x" and at least `width` upper-case hexadecimal digits.
    [[nodiscard]] xstring ToHexText(int width = 0) const;

    /// The value in a printf format with one floating-point conversion, such as "%.3f k".
    [[nodiscard]] static xstring FormatFloat(const char* format, float value);

    // Encodings. Their names are those of iconv, such as "UTF-8" or "CP1252".

    /// Converts in place, up to the first zero byte. Invalid input is dropped; so is a character that the target
    /// lacks, unless it is transliterated. Equal or empty names mean no conversion. On failure the text is unchanged
    /// and the reason goes to standard error.
    bool ConvertEncoding(std::string_view target, std::string_view source, bool transliterate = true);

    /// Turns "&#1;" to "&#255;" into single bytes, the five XML specials into their names, then converts the text.
    xstring& DecodeNumericEntities(std::string_view target, std::string_view source);

    /// Decodes references of up to five characters. Latin-1 names give single bytes; all else gives UTF-8.
    xstring& DecodeHtmlEntities();

    xstring& Recode(TRecode mode);

    [[nodiscard]] static xstring EncodeUtf8(uint32_t codePoint);
};

/// Equality without regard to ASCII case.
bool EqualsIgnoreCase(std::string_view left, std::string_view right);

/// The pieces with the separator between them.
xstring Join(const std::vector<xstring>& pieces, std::string_view separator);

}  // namespace orvan

template <>
struct std::hash<orvan::xstring> : std::hash<std::string> {};
