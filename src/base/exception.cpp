/*
 * Builds the full text piece by piece, leaving out an empty file or function and a line of 0, and
 * prints it while the exception is constructed.
 */
#include "base/exception.h"

#include "platform/terminal.h"

namespace orvan {

TMyException::TMyException(std::string_view message, std::string_view file, int line, std::string_view function)
    : Message(message), Text(message) {
    if (!file.empty())
        Text.append(" File: ").append(file);
    if (line != 0)
        Text.append(" Line: ").append(std::to_string(line));
    if (!function.empty())
        Text.append(" Function: ").append(function);
    platform::PrintErrorLine(Text);
}

}  // namespace orvan
