#include "base/xml/xml_node.h"

#include <charconv>
#include <cstdint>

namespace orvan {

namespace {

constexpr uint32_t LastCodePoint = 0x10FFFF;

/// Whether the text behind an "&#" completes a reference to a character.
bool CompletesNumericReference(std::string_view text) {
    const bool hex = text.starts_with('x');
    const char* const end = text.data() + text.size();
    uint32_t code = 0;
    const auto [stop, error] = std::from_chars(text.data() + (hex ? 1 : 0), end, code, hex ? 16 : 10);
    return error == std::errc() && stop != end && *stop == ';' && code != 0 && code <= LastCodePoint;
}

/// What stands for the first character of `text`; empty when it is printed as it is.
std::string_view EscapeOfFirst(std::string_view text) {
    switch (text.front()) {
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '"':
        return "&quot;";
    case '\'':
        return "&apos;";
    case '&':
        // The parser lets every ampersand pass but that of a broken numeric reference.
        return text.starts_with("&#") && !CompletesNumericReference(text.substr(2)) ? "&amp;" : "";
    default:
        return {};
    }
}

void AppendEscaped(std::string& out, std::string_view text, char spared = '\0') {
    for (; !text.empty(); text.remove_prefix(1)) {
        const std::string_view escape = EscapeOfFirst(text);
        if (escape.empty() || text.front() == spared)
            out += text.front();
        else
            out += escape;
    }
}

void AppendQuoted(std::string& out, std::string_view value) {
    const bool holdsDoubleQuote = value.find('"') != value.npos;
    const char quote = holdsDoubleQuote ? '\'' : '"';
    out += quote;
    AppendEscaped(out, value, holdsDoubleQuote ? '"' : '\'');
    out += quote;
}

}  // namespace

TXmlNode* TXmlNode::FindChild(std::string_view name) const {
    TXmlNode* child = First;
    while (child && child->Name != name)
        child = child->Next;
    return child;
}

TXmlNode* TXmlNode::FindFrom(TXmlNode* node, std::string_view name) {
    while (node && !EqualsIgnoreCase(node->Name, name))
        node = node->Next;
    return node;
}

xstring TXmlNode::Str() const {
    xstring out;
    Print(out);
    return out;
}

void TXmlNode::Link(TXmlNode& child) {
    (Last ? Last->Next : First) = &child;
    Last = &child;
}

void TXmlNode::Unlink(const TXmlNode& child) {
    TXmlNode* before = nullptr;
    for (TXmlNode* node = First; node != &child; node = node->Next)
        before = node;
    (before ? before->Next : First) = child.Next;
    if (Last == &child)
        Last = before;
}

void TXmlNode::Print(std::string& out) const {
    out.append("<").append(Name);
    for (const TAttribute& attribute : Attributes) {
        out.append(" ").append(attribute.Name).append("=");
        AppendQuoted(out, attribute.Value);
    }
    if (!First && Value.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    if (!First)
        AppendEscaped(out, Value);
    for (const TXmlNode* child = First; child; child = child->Next)
        child->Print(out);
    out.append("</").append(Name).append(">");
}

}  // namespace orvan
