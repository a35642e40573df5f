#include "orvan/exchange/postings_text.h"

#include <algorithm>

#include "base/text/encoding.h"
#include "base/text/xstream.h"
#include "base/xml/xxml.h"

namespace orvan {
namespace {

constexpr size_t NotFound = std::string_view::npos;
constexpr std::string_view Declaration = "<?xml";
constexpr std::string_view RootEnd = "</vantor>";

/// Where the first tag begins that opens with `head`, such as "<TH", in any case and with or without attributes.
size_t FindTag(std::string_view text, std::string_view head) {
    constexpr std::string_view NameEnds = "> \t\r\n/";
    for (size_t start = text.find('<'); start != NotFound; start = text.find('<', start + 1)) {
        const size_t end = start + head.size();
        if (end < text.size() && NameEnds.find(text[end]) != NotFound &&
            EqualsIgnoreCase(text.substr(start, head.size()), head))
            return start;
    }
    return NotFound;
}

bool HoldsTable(std::string_view text) {
    return FindTag(text, "<TH") != NotFound || FindTag(text, "</TH") != NotFound;
}

std::string_view TakeDocument(std::string_view& text) {
    const std::string_view document = text.substr(0, text.find(Declaration, 1));
    text.remove_prefix(document.size());
    return document;
}

/// Takes all up to the next end of a root, and drops that tag.
std::string_view TakePiece(std::string_view& text) {
    const std::string_view piece = text.substr(0, FindTag(text, "</vantor"));
    const size_t tagEnd = text.find('>', piece.size());
    text.remove_prefix(tagEnd == NotFound ? text.size() : tagEnd + 1);
    return piece;
}

bool ProcessPostingsDocument(const XXML& document, const TPostingsVisitor& visitor) {
    for (const TXmlNode* root : document.FindAll("\\", "vantor")) {
        for (const TXmlNode* tables : document.Children(root, "TBS")) {
            for (const TXmlNode* table : document.Children(tables, "TH")) {
                if (!visitor.OnTable(document, *table))
                    return false;
            }
        }
    }
    return true;
}

/// Of a stretch that is not well-formed, each table that is so by itself still counts; what is left of the others is
/// corrupted.
bool Salvage(std::string_view text, const TPostingsVisitor& visitor) {
    constexpr std::string_view TableEnd = "</TH";
    while (!text.empty()) {
        const std::string_view before = text.substr(0, FindTag(text, "<TH"));
        text.remove_prefix(before.size());
        if (HoldsTable(before))
            visitor.OnCorrupted(xstring(before));
        if (text.empty())
            break;
        // A table that is cut off ends where the next begins.
        const size_t next = FindTag(text.substr(1), "<TH");
        const size_t cut = next == NotFound ? text.size() : next + 1;
        const size_t end = FindTag(text.substr(0, cut), TableEnd);
        const size_t tagEnd = end == NotFound ? NotFound : text.substr(0, cut).find('>', end);
        const std::string_view table = text.substr(0, tagEnd == NotFound ? cut : tagEnd + 1);
        text.remove_prefix(table.size());
        const XXML document(Concat("<vantor><TBS>", table, "</TBS>", RootEnd));
        if (tagEnd == NotFound || !document.IsValid())
            visitor.OnCorrupted(xstring(table));
        else if (!ProcessPostingsDocument(document, visitor))
            return false;
    }
    return true;
}

bool ProcessPiece(std::string_view piece, const TPostingsVisitor& visitor) {
    const std::string_view lead = piece.substr(0, FindTag(piece, "<vantor"));
    const XXML document(lead.size() < piece.size() ? Concat(piece.substr(lead.size()), RootEnd) : xstring());
    if (!document.IsValid())
        return Salvage(piece, visitor);
    return Salvage(lead, visitor) && ProcessPostingsDocument(document, visitor);
}

bool ProcessText(std::string_view text, const TPostingsVisitor& visitor) {
    if (const XXML document(text); document.IsValid()) {
        if (!document.Find("\\", "vantor") && HoldsTable(text))
            visitor.OnCorrupted(text);
        return ProcessPostingsDocument(document, visitor);
    }
    while (!text.empty()) {
        if (!ProcessPiece(TakePiece(text), visitor))
            return false;
    }
    return true;
}

}  // namespace

bool VisitPostings(xstring bytes, std::string_view encoding, const TPostingsVisitor& visitor) {
    // Both the conversion and the parser would end at a zero byte.
    std::erase(bytes, '\0');
    for (std::string_view rest = bytes; !rest.empty();) {
        xstring text = TakeDocument(rest);
        text.ConvertEncoding(Utf8, encoding);
        if (!ProcessText(text, visitor))
            return false;
    }
    return true;
}

}  // namespace orvan
