#include "console/virtual_console.h"

#include "base/text/xstream.h"

namespace orvan {

void TVirtualConsole::Write(std::string_view text, TColor color) {
    Buffer += ControlText(color);
    Buffer += text;
}

std::string TTelnetConsole::ControlText(TColor color) const {
    return color == TColor::Unchanged ? xstring() : Concat("\033[38;5;", color, 'm');
}

void TTelnetConsole::Flush() {
    if (!GetText().empty())
        Send(GetText());
    Clear();
}

void TTelnetConsole::ScreenCommand(TScreenCommand command) {
    switch (command) {
    case TScreenCommand::Clear:
        return Send("\033[2J\033[H");
    case TScreenCommand::ShowCursor:
        return Send("\033[?25h");
    case TScreenCommand::HideCursor:
        return Send("\033[?25l");
    }
}

void TTelnetConsole::Resize(int columns, int rows) {
    Send(Concat("\033[8;", rows, ';', columns, 't'));
}

std::string THtmlConsole::ControlText(TColor color) const {
    return color == TColor::Unchanged ? xstring() : Concat("<!--", color, "-->");
}

}  // namespace orvan
