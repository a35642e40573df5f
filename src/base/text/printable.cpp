#include "base/text/printable.h"

namespace orvan {

xstring Printable(std::string_view text) {
    constexpr char Hex[] = "0123456789abcdef";
    constexpr unsigned char Delete = 0x7f;
    xstring written;
    written.reserve(text.size());
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        if (byte >= ' ' && byte != Delete) {
            written += character;
        } else if (character == '\n') {
            written += "\\n";
        } else if (character == '\r') {
            written += "\\r";
        } else if (character == '\t') {
            written += "\\t";
        } else {
            written += "\\x";
            written += Hex[byte >> 4];
            written += Hex[byte & 0xf];
        }
    }
    return written;
}

}  // namespace orvan
