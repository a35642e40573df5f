#include "net/http/http_incoming.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include "base/text/numbers.h"
#include "base/text/xstream.h"
#include "base/text/xstring.h"
#include "platform/terminal.h"

namespace orvan {
namespace {

constexpr size_t NotFound = std::string_view::npos;
constexpr std::string_view LineEnd = "\r\n";
constexpr std::string_view HeaderEnd = "\r\n\r\n";
/// A size line longer than this, with its extensions, is no size line.
constexpr size_t MaxChunkLine = 1024;
constexpr int FirstInterim = 100;
constexpr int LastInterim = 199;
constexpr int NoContent = 204;
constexpr int NotModified = 304;

struct TStart {
    std::string_view Word;
    THttpMethod Method;
    bool HasTarget;
};

constexpr TStart Starts[] = {
    {"GET ", THttpMethod::Get, true},
    {"HEAD ", THttpMethod::Head, true},
    {"POST ", THttpMethod::Post, true},
    {"PUT ", THttpMethod::Put, true},
    {"CONNECT ", THttpMethod::Connect, true},
    {"DELETE ", THttpMethod::Delete, true},
    {"NOTIFY ", THttpMethod::Notify, false},
    {"M-SEARCH ", THttpMethod::MSearch, false},
    {"HTTP/1.1 ", THttpMethod::Response, false},
    {"HTTP/1.0 ", THttpMethod::Response, false},
};

/// As a request line ends.
constexpr std::string_view Versions[] = {" HTTP/1.1", " HTTP/1.0"};

const TStart* FindStart(std::string_view bytes) {
    const auto found = std::ranges::find_if(Starts, [&](const TStart& start) { return bytes.starts_with(start.Word); });
    return found == std::end(Starts) ? nullptr : found;
}

/// Finds a marker that was not within the first `known` bytes, and does not begin before `first`.
size_t FindNew(std::string_view data, std::string_view marker, size_t known, size_t first = 0) {
    return data.find(marker, std::max(first, known - std::min(known, marker.size() - 1)));
}

std::optional<char> HexByte(std::string_view digits) {
    uint8_t byte = 0;
    const char* end = digits.data() + digits.size();
    if (digits.size() != 2 || std::from_chars(digits.data(), end, byte, 16).ptr != end)
        return std::nullopt;
    return static_cast<char>(byte);
}

/// The status that begins what follows the protocol: three digits, then a blank or the end.
std::optional<int> ReadStatus(std::string_view rest) {
    constexpr size_t Width = 3;
    rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(' ')));
    const std::string_view word = rest.substr(0, rest.find(' '));
    if (word.size() != Width || word.find_first_not_of("0123456789") != NotFound)
        return std::nullopt;
    return ReadWholeNumber<int>(word);
}

}  // namespace

std::string UrlDecode(std::string_view text) {
    std::string decoded;
    for (size_t index = 0; index < text.size(); ++index) {
        if (const auto byte = text[index] == '%' ? HexByte(text.substr(index + 1, 2)) : std::nullopt) {
            decoded += *byte;
            index += 2;
        } else {
            decoded += text[index] == '+' ? ' ' : text[index];
        }
    }
    return decoded;
}

bool THttpIncoming::HasKnownStart(std::string_view bytes) {
    return FindStart(bytes) != nullptr;
}

bool THttpIncoming::MayBeStart(std::string_view bytes) {
    return HasKnownStart(bytes) ||
           std::ranges::any_of(Starts, [&](const TStart& start) { return start.Word.starts_with(bytes); });
}

bool THttpIncoming::HasStartLine(std::string_view bytes) {
    const TStart* start = FindStart(bytes);
    const size_t lineEnd = bytes.find(LineEnd);
    if (!start || lineEnd == NotFound)
        return false;
    if (start->Method == THttpMethod::Response)
        return true;
    const std::string_view line = bytes.substr(0, lineEnd);
    const size_t version = line.rfind(' ');
    return version >= start->Word.size() && std::ranges::find(Versions, line.substr(version)) != std::end(Versions);
}

bool THttpIncoming::IsRequestLineBeforeVersion(std::string_view bytes) {
    const TStart* start = FindStart(bytes);
    return start && start->Method != THttpMethod::Response && bytes.find(LineEnd) == NotFound &&
           bytes.find(' ', start->Word.size()) != NotFound;
}

void THttpIncoming::AppendData(std::string_view bytes) {
    const size_t known = Data.size();
    Data += bytes;

    for (size_t from = known; DecodeState == TDecodeState::HeaderPending;) {
        const size_t headerEnd = FindNew(Data, HeaderEnd, from);
        if (headerEnd == NotFound)
            break;
        DecodeState = DecodeHeader(headerEnd);
        if (!IsInterim())
            break;
        PassInterim();
        from = 0;
    }
    if (DecodeState != TDecodeState::BodyPending)
        return;
    if (Chunked) {
        if (!DecodeChunks())
            DecodeState = TDecodeState::BadChunk;
        else if (LastChunkSeen)
            DecodeState = TDecodeState::Complete;
    } else if (!IsCloseDelimited() && Data.size() - BodyStart >= GetContentLength()) {
        DecodeState = TDecodeState::Complete;
    }
}

bool THttpIncoming::EndAtClose() {
    if (DecodeState != TDecodeState::BodyPending || !IsCloseDelimited())
        return false;
    DecodeState = TDecodeState::Complete;
    return true;
}

// Each call goes on where the last one stopped, so every byte is looked at about once.
bool THttpIncoming::DecodeChunks() {
    if (ChunkAt == 0)
        ChunkAt = BodyStart;
    while (!LastChunkSeen) {
        const size_t lineEnd = Data.find(LineEnd, ChunkAt);
        if (lineEnd == NotFound)
            return Data.size() - ChunkAt <= MaxChunkLine;
        if (InTrailer) {
            LastChunkSeen = lineEnd == ChunkAt;
            ChunkAt = lineEnd + LineEnd.size();
            continue;
        }
        if (lineEnd - ChunkAt > MaxChunkLine)
            return false;
        // The size may be followed by extensions after a semicolon, and blanks.
        std::string_view line = std::string_view(Data).substr(ChunkAt, lineEnd - ChunkAt);
        line = line.substr(0, line.find(';'));
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        uint32_t size = 0;
        const char* end = line.data() + line.size();
        const auto [stop, error] = std::from_chars(line.data(), end, size, 16);
        if (line.empty() || stop != end || error != std::errc() ||
            size > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
            return false;
        const size_t dataStart = lineEnd + LineEnd.size();
        if (size == 0) {
            InTrailer = true;
            ChunkAt = dataStart;
            continue;
        }
        if (Data.size() < dataStart + size + LineEnd.size())
            return true;
        if (std::string_view(Data).substr(dataStart + size, LineEnd.size()) != LineEnd)
            return false;
        Dechunked.append(Data, dataStart, size);
        ChunkAt = dataStart + size + LineEnd.size();
    }
    return true;
}

std::string THttpIncoming::GetHeader(std::string_view name) const {
    for (const std::string_view line : HeaderLines) {
        if (EqualsIgnoreCase(line.substr(0, name.size()), name))
            return xstring(line.substr(name.size())).Trim();
    }
    return {};
}

size_t THttpIncoming::GetContentLength() const {
    if (Chunked)
        return Dechunked.size();
    return DeclaredLength.value_or(BodyStart ? Data.size() - BodyStart : 0);
}

std::string THttpIncoming::GetBody() const {
    if (GetContentLength() == 0)
        return {};
    return Chunked ? std::string(Dechunked.c_str()) : std::string(Data.c_str() + BodyStart);
}

std::string_view THttpIncoming::GetRawBody() const {
    if (Chunked)
        return Dechunked;
    return std::string_view(Data).substr(BodyStart, GetContentLength());
}

void THttpIncoming::ReportLength() const {
    if (BodyStart == 0 || Chunked || DeclaredLength.value_or(0) == 0)
        return;
    const size_t expected = BodyStart + *DeclaredLength;
    if (Data.size() > expected) {
        platform::PrintErrorLine("HTML Decode suspected, Content-length overload");
    } else if (Data.size() < expected) {
        platform::PrintErrorLine(Concat("HTML Decode failed, Content-length: ", *DeclaredLength,
                                        " strlen: ", std::strlen(Data.c_str() + BodyStart), " allocated: ", Data.size(),
                                        " header-length: ", BodyStart - HeaderEnd.size()));
    }
}

TDecodeState THttpIncoming::DecodeHeader(size_t headerEnd) {
    for (xstring& line : xstring(Data.substr(0, headerEnd)).Split(LineEnd))
        HeaderLines.push_back(std::move(line));
    if (!HeaderLines.empty())
        DecodeStartLine(HeaderLines.front());
    if (Method == THttpMethod::None)
        return TDecodeState::UnknownStart;
    if (Method == THttpMethod::Response && StatusCode == 0)
        return TDecodeState::BadStatus;

    BodyStart = headerEnd + HeaderEnd.size();
    if (!DecodeTransferCoding())
        return TDecodeState::BadCoding;
    if (!DecodeContentLength())
        return TDecodeState::BadLength;
    // These never have a body, whatever their header says; waiting for one would wait for the close.
    if (Method == THttpMethod::Response && (StatusCode == NoContent || StatusCode == NotModified)) {
        Chunked = false;
        DeclaredLength = 0;
    }
    return TDecodeState::BodyPending;
}

bool THttpIncoming::IsInterim() const {
    return Method == THttpMethod::Response && DecodeState == TDecodeState::BodyPending && StatusCode >= FirstInterim &&
           StatusCode <= LastInterim;
}

// "100 Continue" and its kind say only that the answer is on its way: it follows, maybe in the same bytes.
void THttpIncoming::PassInterim() {
    THttpIncoming rest;
    rest.AwaitsClose = AwaitsClose;
    rest.Data = Data.substr(BodyStart);
    *this = std::move(rest);
}

bool THttpIncoming::DecodeTransferCoding() {
    const xstring codings = GetHeader("Transfer-Encoding:");
    if (codings.empty())
        return true;
    std::vector<xstring> names = codings.Split(",");
    for (xstring& name : names)
        name.Trim();
    std::erase_if(names, [](const xstring& name) { return name.empty() || EqualsIgnoreCase(name, "identity"); });
    Chunked = !names.empty() && EqualsIgnoreCase(names.back(), "chunked");
    if (Chunked)
        names.pop_back();
    return names.empty();
}

void THttpIncoming::DecodeStartLine(std::string_view line) {
    const TStart* start = FindStart(line);
    if (!start)
        return;
    Method = start->Method;
    const std::string_view rest = line.substr(start->Word.size());
    if (Method == THttpMethod::Response)
        StatusCode = ReadStatus(rest).value_or(0);
    if (!start->HasTarget)
        return;

    // The last blank stands before the protocol version; a line without one has no target.
    xstring target = UrlDecode(rest);
    const size_t version = target.rfind(' ');
    target.resize(version == NotFound ? 0 : version);
    Query = target.After("?");
    Url = target.TruncateAt("?").Trim();
}

bool THttpIncoming::DecodeContentLength() {
    const std::string value = GetHeader("Content-length:");
    if (value.empty())
        return true;
    // A text that holds no number at all gives no length, as the tills' framing reads it; a number with a rest is
    // a wrong one.
    const auto length = ReadNumberIfAny<int64_t>(value);
    if (!length || *length < 0 || *length > std::numeric_limits<int32_t>::max())
        return false;
    DeclaredLength = static_cast<size_t>(*length);
    return true;
}

}  // namespace orvan
