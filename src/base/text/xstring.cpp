#include "base/text/xstring.h"

#include <algorithm>

#include "platform/pattern.h"
#include "platform/random.h"

namespace orvan {
namespace {

char LowerCase(char ch) {
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

char UpperCase(char ch) {
    return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
}

}  // namespace

xstring& xstring::ToLower() {
    std::transform(begin(), end(), begin(), LowerCase);
    return *this;
}

xstring& xstring::ToUpper() {
    std::transform(begin(), end(), begin(), UpperCase);
    return *this;
}

xstring& xstring::TrimLeft(char ch) {
    erase(0, find_first_not_of(ch));
    return *this;
}

xstring& xstring::TrimRight(char ch) {
    const size_t last = find_last_not_of(ch);
    resize(last == npos ? 0 : last + 1);
    return *this;
}

xstring& xstring::Trim(char ch) {
    return TrimRight(ch).TrimLeft(ch);
}

xstring& xstring::ReplaceAll(std::string_view search, std::string_view replacement, size_t start) {
    size_t found = search.empty() ? npos : find(search, start);
    if (found == npos)
        return *this;

    // Building a new text keeps this linear, and lets the arguments point into the old one.
    xstring result;
    result.reserve(size());
    size_t copied = 0;
    for (; found != npos; found = find(search, copied)) {
        result.append(*this, copied, found - copied).append(replacement);
        copied = found + search.size();
    }
    result.append(*this, copied);
    swap(result);
    return *this;
}

xstring& xstring::Delete(size_t pos, size_t count) {
    if (pos < size())
        erase(pos, count);
    return *this;
}

xstring& xstring::TruncateAt(std::string_view marker) {
    return Delete(find(marker), npos);
}

xstring& xstring::RemoveThrough(std::string_view marker) {
    return *this = After(marker);
}

xstring& xstring::AppendRandom(uint16_t count) {
    constexpr std::string_view Alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (; count > 0; --count)
        push_back(Alphabet[platform::SecureRandom(Alphabet.size())]);
    return *this;
}

xstring xstring::Mid(size_t pos, size_t length) const {
    if (pos >= size())
        return {};
    return substr(pos, length == 0 ? npos : length);
}

xstring xstring::After(std::string_view marker) const {
    const size_t found = marker.empty() ? npos : find(marker);
    return found == npos ? xstring() : Mid(found + marker.size());
}

xstring xstring::SqlQuoted() const {
    xstring quoted = *this;
    quoted.ReplaceAll("'", "''");
    return quoted;
}

std::vector<xstring> xstring::Split(std::string_view separator) const {
    std::vector<xstring> pieces;
    if (separator.empty())
        return pieces;
    for (size_t start = 0; start < size();) {
        const size_t stop = std::min(find(separator, start), size());
        if (stop > start)
            pieces.emplace_back(data() + start, stop - start);
        start = stop + separator.size();
    }
    return pieces;
}

std::vector<xstring> xstring::SplitEscaped(char separator, char escape) const {
    std::vector<xstring> pieces;
    if (separator == '\0' || escape == '\0')
        return pieces;
    xstring piece;
    for (size_t pos = 0; pos < size(); ++pos) {
        const char ch = (*this)[pos];
        const char escaped = ch == escape ? (*this)[pos + 1] : '\0';
        if (escaped == separator)
            pieces.push_back(std::exchange(piece, {}));
        else
            piece += ch;
        if (escaped == separator || escaped == escape)
            ++pos;
    }
    if (!piece.empty())
        pieces.push_back(std::move(piece));
    return pieces;
}

xstring xstring::GetTokenValue(std::string_view key, std::string_view separator) const {
    for (xstring& piece : Split(separator)) {
        if (piece.Contains(key))
            return std::move(piece.ReplaceAll(key, ""));
    }
    return {};
}

xstring xstring::GetTokenValue(std::string_view name, std::string_view assignment, std::string_view separator) const {
    return GetTokenValue(std::string(name).append(assignment), separator);
}

bool xstring::Matches(std::string_view pattern, TMatchCase matchCase) const {
    return pattern.empty() ? empty() : platform::TPattern(pattern, matchCase == TMatchCase::Ignore).Search(*this);
}

bool EqualsIgnoreCase(std::string_view left, std::string_view right) {
    return std::ranges::equal(left, right, {}, LowerCase, LowerCase);
}

xstring Join(const std::vector<xstring>& pieces, std::string_view separator) {
    xstring text;
    for (const xstring& piece : pieces) {
        if (&piece != &pieces.front())
            text += separator;
        text += piece;
    }
    return text;
}

}  // namespace orvan
