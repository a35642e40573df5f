/*
 * Cuts one request at a time off the front of a connection's bytes, and writes response packets
 * out as HTTP text. FrameRequest first has bytes before a verb dropped, then waits for the empty
 * line, then for as many body bytes as the header announces. What ReadHeader gathers, MakePacket
 * lays out as parameters, and the template is chosen by name and layout. A call keeps nothing for
 * the next one, so the caller has to take away Length bytes and pass in the rest again.
 */
#include "orvan/functions/http_framing.h"

#include <algorithm>
#include <span>
#include <vector>

#include "base/text/xstream.h"
#include "orvan/functions/http_templates.h"

namespace orvan {
namespace {

using TKind = TRequestFrame::TKind;

constexpr std::string_view Verb = "POST";
constexpr std::string_view HeaderEnd = "\r\n\r\n";
/// As the value of "Expect", a till asks for this status.
constexpr int NoContentStatus = 204;

struct TRequestHeader {
    bool HasRequestLine = false;
    xstring Path;      ///< As written.
    xstring Function;  ///< The path in lower case.
    xstring Transaction;
    xstring Outlet;
    xstring Source;
    int64_t ContentLength = 0;
    int64_t Expect = 0;
};

/// The bytes before the first verb, or before an end that may still become one.
size_t CountGarbage(std::string_view bytes) {
    if (const size_t verb = bytes.find(Verb); verb != bytes.npos)
        return verb;
    // The end may hold a verb cut in two by the transport, so up to three bytes stay. For "xxPO"
    // the loop stops at "PO" and 2 bytes are garbage. It ends at 0 at the latest, because
    // everything ends with an empty string.
    size_t kept = Verb.size() - 1;
    while (!bytes.ends_with(Verb.substr(0, kept)))
        --kept;
    return bytes.size() - kept;
}

// The protocol has to be spelled in the same case as the line. "POST /CloseInvoice HTTP/1.1" loses
// its verb, then everything from "HTTP" on, then blanks and slashes, and leaves "CloseInvoice".
xstring ReadPath(const xstring& requestLine, std::string_view protocol) {
    return requestLine.Mid(Verb.size()).TruncateAt(protocol).Trim().TrimLeft('/');
}

// Expects the name in lower case. Unknown fields are passed over, and a repeated one overwrites
// the earlier value.
void ReadField(std::string_view name, std::string_view value, TRequestHeader& header) {
    if (name == "content-length")
        header.ContentLength = ReadHeaderNumber(value);
    else if (name == "expect")
        header.Expect = ReadHeaderNumber(value);
    else if (name == "transaction")
        header.Transaction = value;
    else if (name == "outlet")
        header.Outlet = value;
    else if (name == "transactionsource")
        header.Source = value;
}

TRequestHeader ReadHeader(const xstring& text) {
    TRequestHeader header;
    for (xstring& written : text.Split("\n")) {
        xstring line = written.TrimLeft().TrimRight('\r');
        // HTTP field names may come in any case, so the comparisons work on a lowered copy. The
        // values are cut from that copy too, and only Path is read from the line as written.
        line.ToLower();
        if (const size_t colon = line.find(':'); colon != line.npos) {
            ReadField(line.substr(0, colon), line.substr(colon + 1), header);
        } else if (line.starts_with("post")) {
            header.HasRequestLine = true;
            header.Path = ReadPath(written, "HTTP");
            header.Function = ReadPath(line, "http");
        }
    }
    return header;
}

// The order of the fields has to agree with TRequestParameter and with the layouts of
// MakeRequestTemplates. A request without a body gets three parameters, one with a body four, and
// an invoice function with a body five.
TLogicalPacket MakePacket(const TRequestHeader& header, std::string_view body) {
    TLogicalPacket packet{.Kind = TLogicalPacket::TKind::Framed};
    const auto append = [&packet](int token, std::string_view field) {
        packet.AppendCharacter(token);
        packet.AppendBytes(field);
    };
    append(PacketToken::Start, header.Path.empty() ? header.Function : header.Path);
    // Without a request line the first separator is a different token, so that only the NoPost
    // layout can fit. The body is then left out as well.
    append(header.HasRequestLine ? PacketToken::Separator : PacketToken::AlternateSeparator, header.Transaction);
    // Outlet "7" with source "bar" travels as "7:bar", and ComposeResponse takes it apart again at
    // the colon.
    append(PacketToken::Separator, header.Source.empty() ? header.Outlet : Concat(header.Outlet, ':', header.Source));
    if (header.HasRequestLine && !body.empty()) {
        append(PacketToken::Separator, body);
        if (header.Function == "closeinvoice" || header.Function == "reopeninvoice")
            append(PacketToken::Separator, header.Expect == NoContentStatus ? "1" : "0");
    }
    packet.AppendCharacter(PacketToken::End);
    return packet;
}

/// The function's own template if the packet fits it, and otherwise the first that fits.
const TIncomingTemplate* FindIncomingTemplate(const std::list<TIncomingTemplate>& templates,
                                              const TLogicalPacket& packet, std::string_view function) {
    const auto fits = [&](const TIncomingTemplate& candidate) {
        return candidate.Match(packet.Characters).Fit == TIncomingTemplate::TFit::Complete;
    };
    const xstring name = Concat("function ", function);
    // The name alone is not enough: "closeinvoice" without a body has three parameters, fails its
    // own five-parameter layout and falls through to the search by layout below.
    auto found = std::ranges::find_if(templates, [&](const TIncomingTemplate& candidate) {
        return EqualsIgnoreCase(candidate.GetName(), name) && fits(candidate);
    });
    if (found == templates.end())
        found = std::ranges::find_if(templates, fits);
    // The pointer leads into the caller's list, so the list has to outlive the packet.
    return found == templates.end() ? nullptr : &*found;
}

/// Empty unless the characters are bytes and separators between a start and an end.
std::vector<xstring> SplitFields(std::span<const int> characters) {
    // Two characters are the least, so that the start and the end are not the same element and
    // front and back exist.
    if (characters.size() < 2 || characters.front() != PacketToken::Start || characters.back() != PacketToken::End)
        return {};
    // Begins with one field, because separators stand only between fields: start, "a", separator,
    // "b", end gives "a" and "b", and a start followed by an end gives one empty field.
    std::vector<xstring> fields(1);
    for (const int character : characters.subspan(1)) {
        if (character == PacketToken::End)
            break;
        if (character == PacketToken::Separator)
            fields.emplace_back();
        else if (IsPacketByte(character))
            fields.back() += static_cast<char>(character);
        else
            return {};
    }
    return fields;
}

}  // namespace

TRequestFrame FrameRequest(std::string_view bytes, const std::list<TIncomingTemplate>& templates) {
    if (const size_t garbage = CountGarbage(bytes); garbage > 0)
        return {TKind::Garbage, garbage};

    // The search sees no more than the limit, so the empty line itself has to lie within it. Below
    // the limit more bytes may still bring it, and from there on waiting is pointless.
    const size_t headerEnd = bytes.substr(0, MaxRequestHeader).find(HeaderEnd);
    if (headerEnd == bytes.npos)
        return bytes.size() < MaxRequestHeader ? TRequestFrame{} : TRequestFrame{TKind::HeaderTooLong, bytes.size()};

    const TRequestHeader header = ReadHeader(bytes.substr(0, headerEnd));
    // A length such as "12abc" was read as -1 and ends here too. The test has to precede the cast
    // to size_t, which would turn a negative number into a huge one.
    if (header.ContentLength < 0 || header.ContentLength > MaxRequestBody)
        return {TKind::BadContentLength, bytes.size()};
    const size_t bodyStart = headerEnd + HeaderEnd.size();
    const size_t length = bodyStart + static_cast<size_t>(header.ContentLength);
    if (bytes.size() < length)
        return {};

    TLogicalPacket packet = MakePacket(header, bytes.substr(bodyStart, length - bodyStart));
    packet.Template = FindIncomingTemplate(templates, packet, header.Function);
    packet.Name = packet.GetTemplateName();
    return {TKind::Request, length, std::move(packet)};
}

std::optional<std::string> ComposeResponse(const TLogicalPacket& packet) {
    enum : size_t { Success, Transaction, Outlet, Reservation, Body };
    const std::vector<xstring> fields = SplitFields(packet.Characters);
    // Only three or five fields make a response, and the indexes used below rely on that.
    const bool hasBody = fields.size() == Body + 1;
    if (!hasBody && fields.size() != Outlet + 1)
        return std::nullopt;

    // The layouts of the answers without a body are alike, so the status and the duplicate mark
    // can come only from the template's name.
    const std::string name = packet.GetTemplateName();
    const bool noContent = name == HttpTemplate::NoContent || name == HttpTemplate::NoContentDuplicated;
    xstream response;
    response << "HTTP/1.1 " << (noContent ? "204 No Content" : "200 OK");
    response << "\r\nSuccess: " << fields[Success] << "\r\nTransaction: " << fields[Transaction];
    if (name == HttpTemplate::OkDuplicated || name == HttpTemplate::NoContentDuplicated)
        response << "\r\nDuplicated: 1";
    if (const xstring source = fields[Outlet].After(":"); !source.empty())
        response << "\r\nTransactionSource: " << source;
    else
        response << "\r\nOutlet: " << fields[Outlet];
    if (!hasBody)
        return Concat(response, HeaderEnd);

    // An empty field and "0" both read as 0 and leave the line out.
    if (ReadHeaderNumber(fields[Reservation]) != 0)
        response << "\r\nReservation: " << fields[Reservation];
    return Concat(response, "\r\nContent-length: ", fields[Body].size(), HeaderEnd, fields[Body]);
}

int64_t ReadHeaderNumber(std::string_view value) {
    return ReadNumberIfAny<int64_t>(value).value_or(-1);
}

}  // namespace orvan
