#include "base/xml/xml_depth.h"

#include <algorithm>

namespace orvan {

namespace {

// Each Skip function takes the text from a construct's "<" on and gives what follows the construct.

constexpr std::string_view Blanks = " \t\r\n";

std::string_view From(std::string_view text, size_t position) {
    return text.substr(std::min(position, text.size()));
}

std::string_view SkipEnclosed(std::string_view text, std::string_view opening, std::string_view closing) {
    return From(From(text, text.find(closing, opening.size())), closing.size());
}

bool IsDoctype(std::string_view text) {
    constexpr std::string_view Opening = "<!DOCTYPE";
    return text.starts_with(Opening) && From(text, Opening.size()).substr(0, 1).find_first_of(Blanks) == 0;
}

std::string_view SkipDoctype(std::string_view text) {
    size_t brackets = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '[')
            ++brackets;
        else if (text[i] == ']' && brackets > 0)
            --brackets;
        else if (text[i] == '>' && brackets == 0)
            return text.substr(i + 1);
    }
    return {};
}

/// Everything that begins with "<!" or "<?".
std::string_view SkipMarkup(std::string_view text) {
    if (text.starts_with("<?"))
        return SkipEnclosed(text, "<?", "?>");
    if (text.starts_with("<!--"))
        return SkipEnclosed(text, "<!--", "-->");
    if (text.starts_with("<![CDATA["))
        return SkipEnclosed(text, "<![CDATA[", "]]>");
    return IsDoctype(text) ? SkipDoctype(text) : SkipEnclosed(text, "<!", ">");
}

/// The text from the "/" or ">" that closes a start tag. Names may hold quotes: only one behind "=" opens a value.
std::string_view FindStartTagEnd(std::string_view text) {
    text = From(text, text.find_first_of(" \t\r\n/>"));
    while (true) {
        text = From(text, text.find_first_of("=/>"));
        if (!text.starts_with('='))
            return text;
        text = From(text, text.find_first_not_of(Blanks, 1));
        const std::string_view quote = text.substr(0, 1);
        text = SkipEnclosed(text, quote, quote);
    }
}

}  // namespace

size_t LengthWithinXmlDepth(std::string_view text, int maxDepth) {
    int depth = 0;
    std::string_view rest = text;
    while (!(rest = From(rest, rest.find('<'))).empty()) {
        if (rest.starts_with("<!") || rest.starts_with("<?")) {
            rest = SkipMarkup(rest);
        } else if (rest.starts_with("</")) {
            depth = std::max(depth - 1, 0);
            rest = SkipEnclosed(rest, "</", ">");
        } else if (depth == maxDepth) {
            return text.size() - rest.size();
        } else {
            rest = FindStartTagEnd(rest);
            depth += rest.starts_with('>') ? 1 : 0;
        }
    }
    return text.size();
}

}  // namespace orvan
