#include "base/text/entities.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

namespace orvan {
namespace {

struct TEntity {
    std::string_view Name;
    uint32_t CodePoint;
};

constexpr TEntity XmlEntities[] = {{"quot", '"'}, {"amp", '&'}, {"apos", '\''}, {"lt", '<'}, {"gt", '>'}};
constexpr TEntity WideEntities[] = {{"circ", 0x02C6}, {"tilde", 0x02DC}, {"loz", 0x25CA}};

constexpr uint32_t FirstLatin1Entity = 160;

/// In the order of their code points. The last of the set, "yuml", is not decoded.
constexpr auto Latin1Entities = std::to_array<std::string_view>(
    {"nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
     "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",
     "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave",
     "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",
     "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
     "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
     "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave",
     "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
     "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn"});
static_assert(FirstLatin1Entity + Latin1Entities.size() == 255);

// How many characters may stand between "&" and ";".
constexpr size_t LongestDecodedName = 5;
constexpr size_t LongestKeptName = 8;

/// What takes the place of the reference with this name; nothing when it is not recognised.
using TRewriter = std::optional<xstring> (*)(std::string_view name);

/// Rewrites each "&name;", and writes `bare` for every other "&". Inserted text is not read again.
xstring RewriteReferences(std::string_view text, size_t longestName, TRewriter rewrite, std::string_view bare = "&") {
    xstring result;
    result.reserve(text.size());
    for (size_t found = text.find('&'); found != text.npos; found = text.find('&')) {
        result += text.substr(0, found);
        text.remove_prefix(found + 1);
        const size_t length = text.substr(0, longestName + 1).find(';');
        if (const auto replacement = length == text.npos ? std::nullopt : rewrite(text.substr(0, length))) {
            result += *replacement;
            text.remove_prefix(length + 1);
        } else {
            result += bare;
        }
    }
    result += text;
    return result;
}

const TEntity* FindEntity(std::span<const TEntity> entities, std::string_view name) {
    const auto found = std::ranges::find(entities, name, &TEntity::Name);
    return found == entities.end() ? nullptr : &*found;
}

xstring Reference(std::string_view name) {
    return std::string("&").append(name).append(";");
}

xstring SingleByte(uint32_t value) {
    return xstring(1, static_cast<char>(value));
}

std::optional<xstring> KeepXmlReference(std::string_view name) {
    if ((name.size() > 1 && name.starts_with('#')) || FindEntity(XmlEntities, name))
        return Reference(name);
    return std::nullopt;
}

std::optional<xstring> DecodeNumericReference(std::string_view name) {
    const uint32_t value = name.starts_with('#') ? xstring::ParseInteger(name.substr(1)) : 0;
    if (value == 0 || value > 0xFF)
        return std::nullopt;
    // The text is still to be parsed as XML, so its specials must not become markup.
    const auto* special = std::ranges::find(XmlEntities, value, &TEntity::CodePoint);
    return special == std::end(XmlEntities) ? SingleByte(value) : Reference(special->Name);
}

std::optional<xstring> DecodeHtmlReference(std::string_view name) {
    if (name.starts_with('#'))
        return xstring::EncodeUtf8(xstring::ParseInteger(name.substr(1)));
    if (const TEntity* entity = FindEntity(XmlEntities, name))
        return SingleByte(entity->CodePoint);
    if (const TEntity* entity = FindEntity(WideEntities, name))
        return xstring::EncodeUtf8(entity->CodePoint);
    if (const auto found = std::ranges::find(Latin1Entities, name); found != Latin1Entities.end())
        return SingleByte(FirstLatin1Entity + (found - Latin1Entities.begin()));
    return std::nullopt;
}

}  // namespace

xstring EscapeBareAmpersands(std::string_view text) {
    return RewriteReferences(text, LongestKeptName, KeepXmlReference, "&#38;");
}

xstring EscapeMarkup(xstring text) {
    return text.ReplaceAll("&", "&amp;").ReplaceAll("<", "&lt;").ReplaceAll(">", "&gt;");
}

xstring& xstring::DecodeNumericEntities(std::string_view target, std::string_view source) {
    *this = RewriteReferences(*this, LongestDecodedName, DecodeNumericReference);
    ConvertEncoding(target, source);
    return *this;
}

xstring& xstring::DecodeHtmlEntities() {
    return *this = RewriteReferences(*this, LongestDecodedName, DecodeHtmlReference);
}

}  // namespace orvan
