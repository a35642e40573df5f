/*
 * Joins text and newline first, so that a single fwrite, which holds the stream's lock throughout,
 * puts out the whole line before the flush.
 */
#include "platform/terminal.h"

#include <cstdio>
#include <string>

namespace orvan::platform {
namespace {

void WriteLine(std::FILE* stream, std::string_view text) {
    const std::string line = std::string(text) + '\n';
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

}  // namespace

void PrintLine(std::string_view text) {
    WriteLine(stdout, text);
}

void PrintErrorLine(std::string_view text) {
    WriteLine(stderr, text);
}

}  // namespace orvan::platform
