#include "base/text/encoding.h"

#include <algorithm>
#include <bit>

#include "base/text/entities.h"
#include "base/text/xstream.h"
#include "platform/charset.h"
#include "platform/terminal.h"

namespace orvan {
namespace {

using TStatus = platform::TConversion::TStatus;

// A UTF-8 continuation byte is 10xxxxxx.
constexpr unsigned ContinuationMark = 0x80;
constexpr unsigned ContinuationMask = 0x3F;
constexpr unsigned ContinuationBits = 6;
constexpr size_t LongestSequence = 6;

xstring FailureText(const platform::TConversion& conversion) {
    switch (conversion.Status) {
    case TStatus::UnknownEncoding:
        return "iconv open failed";
    case TStatus::IncompleteInput:
        return "iconv failed: incomplete multibyte sequence in the input";
    default:
        return Concat("iconv failed: unknown error: ", conversion.ErrorNumber);
    }
}

xstring Latin1ToUtf8(std::string_view text) {
    xstring result;
    for (const unsigned char byte : text)
        result += xstring::EncodeUtf8(byte);
    return result;
}

/// A damaged sequence gives the bits before the damage.
uint32_t DecodeSequence(std::string_view sequence) {
    auto shift = ContinuationBits * (sequence.size() - 1);
    uint32_t codePoint = (static_cast<unsigned char>(sequence[0]) & (0x7FU >> sequence.size())) << shift;
    for (const unsigned char byte : sequence.substr(1)) {
        if ((byte & ~ContinuationMask) != ContinuationMark)
            break;
        shift -= ContinuationBits;
        codePoint |= (byte & ContinuationMask) << shift;
    }
    return codePoint;
}

/// Whether these two to four bytes are the shortest form of a character.
bool IsWellFormed(std::string_view sequence) {
    constexpr uint32_t FirstSurrogate = 0xD800, LastSurrogate = 0xDFFF, LastCodePoint = 0x10FFFF;
    const uint32_t codePoint = DecodeSequence(sequence);
    return (codePoint < FirstSurrogate || codePoint > LastSurrogate) && codePoint <= LastCodePoint &&
           xstring::EncodeUtf8(codePoint) == sequence;
}

xstring Utf8ToLatin1(std::string_view text) {
    xstring result;
    while (!text.empty()) {
        const size_t length = std::countl_one(static_cast<unsigned char>(text[0]));
        if (length < 2 || length > std::min(LongestSequence, text.size())) {
            result += text[0];
            text.remove_prefix(1);
        } else {
            const uint32_t codePoint = DecodeSequence(text.substr(0, length));
            result += codePoint >= ' ' && codePoint <= 0xFF ? static_cast<char>(codePoint) : '?';
            text.remove_prefix(length);
        }
    }
    return result;
}

}  // namespace

bool xstring::ConvertEncoding(std::string_view target, std::string_view source, bool transliterate) {
    if (empty() || target == source || target.empty() || source.empty())
        return true;
    auto conversion = platform::ConvertCharset(*this, target, source, transliterate);
    if (conversion.Status != TStatus::Done) {
        platform::PrintErrorLine(FailureText(conversion));
        return false;
    }
    *this = std::move(conversion.Text);
    Delete(find('\0'), npos);
    return true;
}

xstring& xstring::Recode(TRecode mode) {
    switch (mode) {
    case TRecode::Latin1ToUtf8:
        return *this = Latin1ToUtf8(*this);
    case TRecode::EscapeAmpersands:
        return *this = EscapeBareAmpersands(*this);
    case TRecode::Utf8ToLatin1:
        return *this = Utf8ToLatin1(*this);
    }
    return *this;
}

xstring xstring::EncodeUtf8(uint32_t codePoint) {
    if (codePoint < 0x80)
        return xstring(1, static_cast<char>(codePoint));
    const size_t length = codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
    xstring sequence(length, '\0');
    for (size_t pos = length - 1; pos > 0; --pos, codePoint >>= ContinuationBits)
        sequence[pos] = static_cast<char>(ContinuationMark | (codePoint & ContinuationMask));
    // The lead byte begins with as many one bits as the sequence has bytes.
    sequence[0] = static_cast<char>((0xFF00U >> length) | codePoint);
    return sequence;
}

bool CanConvertEncoding(std::string_view target, std::string_view source) {
    return platform::ConvertCharset("", target, source, false).Status == TStatus::Done;
}

bool IsUtf8(std::string_view text) {
    while (!text.empty()) {
        const size_t length = std::countl_one(static_cast<unsigned char>(text[0]));
        if (length == 1 || length > std::min<size_t>(4, text.size()) ||
            (length > 1 && !IsWellFormed(text.substr(0, length))))
            return false;
        text.remove_prefix(std::max<size_t>(length, 1));
    }
    return true;
}

xstring Base64Encode(std::string_view bytes) {
    constexpr std::string_view Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    xstring text;
    for (size_t start = 0; start < bytes.size(); start += 3) {
        const std::string_view group = bytes.substr(start, 3);
        uint32_t bits = 0;
        for (size_t i = 0; i < group.size(); ++i)
            bits |= static_cast<unsigned char>(group[i]) << (16 - 8 * i);
        for (size_t i = 0; i < 4; ++i)
            text += i <= group.size() ? Alphabet[(bits >> (18 - 6 * i)) % Alphabet.size()] : '=';
    }
    return text;
}

}  // namespace orvan
