#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http/http_types.h"

namespace orvan {

/// Turns "+" into a blank and "%41" into "A". A "%" without two hexadecimal digits stays.
std::string UrlDecode(std::string_view text);

enum class TDecodeState {
    HeaderPending,
    BodyPending,
    Complete,
    UnknownStart,  ///< The first line is neither a known request nor a status line.
    BadLength,     ///< The Content-Length is negative, beyond 31 bits or a number with a rest.
    BadStatus,     ///< The status of a response is not a number of three digits standing alone.
    BadChunk,      ///< A chunk of a chunked body has no size in hexadecimal digits, or does not end its line.
    BadCoding,     ///< The Transfer-Encoding names a coding that this program cannot undo.
};

/// A received HTTP request or response. It decodes its bytes as they are added, looking at each of them once.
///
/// Without a Content-Length the body is what has arrived with the header, or, for a response that awaits the close,
/// what arrives until the connection ends. Bytes beyond the Content-Length stay in the message. A chunked body is
/// awaited up to the empty line after its last chunk, and taken out of its chunks. An interim response (1xx) before a
/// response is passed over, and a 204 or 304 ends at its header.
class THttpIncoming {
public:
    explicit THttpIncoming(std::string_view bytes = {}) { AppendData(bytes); }

    void AppendData(std::string_view bytes);
    /// Before the first bytes: a response with neither a Content-Length nor chunks ends when the connection does.
    void AwaitClose() { AwaitsClose = true; }
    /// The connection has ended. True when that has completed a response whose body ends there.
    bool EndAtClose();
    TDecodeState GetDecodeState() const { return DecodeState; }
    /// All the bytes, as received.
    const std::string& GetData() const { return Data; }

    /// True when these bytes begin with a known method or protocol and a blank.
    static bool HasKnownStart(std::string_view bytes);
    /// True as well when they are too few to tell.
    static bool MayBeStart(std::string_view bytes);
    /// True when these bytes begin with a whole start line: a status line, or a known method, a target and the
    /// protocol version.
    static bool HasStartLine(std::string_view bytes);
    /// True when these bytes are a request line that has both its blanks, before the version and its line end.
    static bool IsRequestLineBeforeVersion(std::string_view bytes);

    // The rest is known once the header is complete.

    THttpMethod GetMethod() const { return Method; }
    /// Of a response; 0 for a request.
    int GetStatusCode() const { return StatusCode; }
    /// The whole target is URL-decoded before it is split at its first "?" into these two.
    const std::string& GetUrl() const { return Url; }
    const std::string& GetQuery() const { return Query; }

    /// The value of the first line that begins with `name`, which includes the colon ("Host:"), in any letter case.
    /// Blanks around it are removed. Empty when there is no such line.
    std::string GetHeader(std::string_view name) const;
    bool IsChunked() const { return Chunked; }
    bool IsConnectionClose() const { return GetHeader("Connection:") == "close"; }

    /// The size of the header with its empty line.
    size_t GetHeaderLength() const { return BodyStart; }
    /// As declared, or else the count of bytes after the header. Of a chunked body, the bytes of its chunks so far.
    size_t GetContentLength() const;
    /// The body as a text: up to the first NUL byte, surplus bytes included. Empty when the content length is 0.
    std::string GetBody() const;
    /// The body's bytes, as many as the content length says, NUL bytes included.
    std::string_view GetRawBody() const;

    /// Writes a line to standard error when the bytes after the header are more or fewer than a declared Content-Length
    /// other than 0. Surplus bytes leave the message complete.
    void ReportLength() const;

private:
    TDecodeState DecodeHeader(size_t headerEnd);
    void DecodeStartLine(std::string_view line);
    bool DecodeContentLength();
    /// Takes the chunks that have arrived whole out of the data. False for one that is malformed.
    bool DecodeChunks();
    /// A 1xx response, whose header has been read.
    bool IsInterim() const;
    /// Forgets the interim response, and keeps what follows it.
    void PassInterim();
    /// False for a coding that cannot be undone. Only the last may be "chunked", and "identity" changes nothing.
    bool DecodeTransferCoding();
    bool IsCloseDelimited() const {
        return AwaitsClose && Method == THttpMethod::Response && !Chunked && !DeclaredLength;
    }

    std::string Data;
    TDecodeState DecodeState = TDecodeState::HeaderPending;
    std::vector<std::string> HeaderLines;
    THttpMethod Method = THttpMethod::None;
    int StatusCode = 0;
    std::string Url;
    std::string Query;
    size_t BodyStart = 0;
    std::optional<size_t> DeclaredLength;
    bool Chunked = false;
    bool AwaitsClose = false;
    // Of a chunked body: where the next chunk's size line, or the next trailer line, begins, and what the chunks held.
    size_t ChunkAt = 0;
    bool InTrailer = false;
    bool LastChunkSeen = false;
    std::string Dechunked;
};

}  // namespace orvan
