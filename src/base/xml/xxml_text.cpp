// Loading and printing whole documents.

#include <rapidxml/rapidxml.hpp>

#include <algorithm>
#include <cstddef>
#include <exception>

#include "base/xml/xml_depth.h"
#include "base/xml/xxml.h"
#include "platform/terminal.h"

namespace orvan {

namespace {

/// What a style puts around the document.
struct TFrame {
    TXmlStyle Style;
    std::string_view Head;
    std::string_view Tail;
};

constexpr TFrame Frames[] = {
    {TXmlStyle::Document},
    {TXmlStyle::Plain},
    {TXmlStyle::Soap,
     "<?xml version=\"1.0\"?>\r<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">\r"
     "<SOAP-ENV:Body>\r",
     "\r</SOAP-ENV:Body>\r</SOAP-ENV:Envelope>\r\n"},
    {TXmlStyle::Utf8, R"(<?xml version="1.0" encoding="UTF-8"?>)"},
    {TXmlStyle::Latin1, R"(<?xml version="1.0" encoding="iso8859-1"?>)"},
};

std::string_view NameOf(const rapidxml::xml_base<>& item) {
    return {item.name(), item.name_size()};
}

std::string_view ValueOf(const rapidxml::xml_base<>& item) {
    // Given "<a> &#32;</a>", RapidXml trims past the start of the text and reports a negative length.
    if (static_cast<std::ptrdiff_t>(item.value_size()) < 0)
        return {};
    return {item.value(), item.value_size()};
}

/// After a syntax error, `parsed` holds the top-level elements that were complete.
bool Parse(std::string& buffer, rapidxml::xml_document<>& parsed) {
    try {
        parsed.parse<rapidxml::parse_no_data_nodes | rapidxml::parse_trim_whitespace>(buffer.data());
        return true;
    } catch (const rapidxml::parse_error&) {
        return false;
    }
}

void Import(const rapidxml::xml_node<>& from, XXML& document, TXmlNode* to) {
    for (const auto* attribute = from.first_attribute(); attribute; attribute = attribute->next_attribute())
        document.AddAttr(to, NameOf(*attribute), ValueOf(*attribute));
    for (const auto* child = from.first_node(); child; child = child->next_sibling())
        Import(*child, document, document.AddNode(to, NameOf(*child), ValueOf(*child)));
}

}  // namespace

bool XXML::Load(std::string_view text) {
    // Built aside, because the text may be a value of this very document.
    XXML loaded;
    try {
        // A text that is cut where it gets too deep ends inside an element, which makes it invalid.
        std::string buffer(text.substr(0, LengthWithinXmlDepth(text, MaxDepth)));
        rapidxml::xml_document<> parsed;
        loaded.Valid = Parse(buffer, parsed);
        Import(parsed, loaded, &loaded.Document);
    } catch (const std::exception&) {
        loaded.Valid = false;
        platform::PrintErrorLine("xml critical failed ...");
    }
    Swap(loaded);
    return Valid;
}

xstring XXML::Str(TXmlStyle style) const {
    const TFrame* frame = std::ranges::find(Frames, style, &TFrame::Style);
    if (!Valid || frame == std::end(Frames))
        return {};
    xstring out = frame->Head;
    for (const TXmlNode* node = Document.First; node; node = node->Next)
        node->Print(out);
    out += frame->Tail;
    return out;
}

}  // namespace orvan
