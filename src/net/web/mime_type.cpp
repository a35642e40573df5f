/*
 * Maps a file name to a content type by cutting it down to its lower-case extension and searching
 * a small fixed table for that, with the binary type as the fallback.
 */
#include "net/web/mime_type.h"

#include <algorithm>
#include <utility>

#include "base/text/xstring.h"
#include "net/http/http_types.h"
#include "platform/terminal.h"

namespace orvan {
namespace {

using TMimeType = std::pair<std::string_view, std::string_view>;
// Keys must be in lower case and without the dot, the form in which `ExtensionOf` gives them; a
// key such as "PNG" would never match.
constexpr TMimeType MimeTypes[] = {
    {"html", ContentType::Html},
    {"htm", ContentType::Html},
    {"js", "application/x-javascript"},
    {"json", "application/json"},
    {"xml", "application/xml"},
    {"css", "text/css"},
    {"png", "image/png"},
    {"gif", "image/gif"},
    {"jpg", "image/jpeg"},
    {"ico", "image/x-icon"},
    {"txt", "text/plain"},
    {"log", "text/plain"},
    {"gz", "application/x-gzip"},
    {"gzip", "application/x-gzip"},
    {"zip", "application/zip"},
    {"swf", "application/x-shockwave-flash"},
    {"woff", ContentType::Binary},
    {"woff2", ContentType::Binary},
    {"ttf", ContentType::Binary},
    {"svg", ContentType::Binary},
    {"eot", ContentType::Binary},
};

}  // namespace

std::string ExtensionOf(std::string_view name) {
    // "site.tar.GZ" gives "gz", "html" stays whole, and a name that ends in a dot gives an empty
    // text, which no table entry matches.
    const size_t dot = name.rfind('.');
    return xstring(dot == name.npos ? name : name.substr(dot + 1)).ToLower();
}

std::string_view MimeTypeOf(std::string_view nameOrExtension) {
    const std::string extension = ExtensionOf(nameOrExtension);
    const auto found = std::ranges::find(MimeTypes, std::string_view(extension), &TMimeType::first);
    if (found != std::end(MimeTypes))
        return found->second;
    platform::PrintErrorLine("no mime type defined for: " + extension);
    return ContentType::Binary;
}

}  // namespace orvan
