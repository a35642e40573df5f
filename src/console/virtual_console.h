#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace orvan {

/// Hands bytes to a client's connection.
using TSendToPeer = std::function<void(std::string bytes)>;

/// Indexes of the xterm palette, named for their use.
enum class TColor : uint8_t {
    Unchanged = 0,
    Notice = 7,
    Plain = 15,
    Good = 82,
    Prompt = 117,
    Weak = 178,
    Failure = 196,
    Header = 208,
    Address = 220,
    Dialog = 255,
};

enum class TScreenCommand { Clear, ShowCursor, HideCursor };

/// The output side of a session: it collects text, and marks colours as its front end understands them.
/// A colour holds until the next one. Not thread-safe.
class TVirtualConsole {
public:
    virtual ~TVirtualConsole() = default;

    void Write(std::string_view text, TColor color);
    /// What was written and is not yet sent or cleared.
    const std::string& GetText() const { return Buffer; }
    void Clear() { std::string().swap(Buffer); }

    /// The text that switches to the colour; empty for `Unchanged`.
    virtual std::string ControlText(TColor color) const = 0;

    virtual void Flush() {}
    // These two go out at once, ahead of text that is not flushed.
    virtual void ScreenCommand(TScreenCommand) {}
    virtual void Resize(int /*columns*/, int /*rows*/) {}

private:
    std::string Buffer;
};

/// Drives a terminal with xterm sequences.
class TTelnetConsole final : public TVirtualConsole {
public:
    explicit TTelnetConsole(TSendToPeer send) : Send(std::move(send)) {}

    std::string ControlText(TColor color) const override;
    void Flush() override;
    void ScreenCommand(TScreenCommand command) override;
    void Resize(int columns, int rows) override;

private:
    const TSendToPeer Send;
};

/// Keeps the text for the browser, with colours as HTML comments. The text itself is not escaped.
class THtmlConsole final : public TVirtualConsole {
public:
    std::string ControlText(TColor color) const override;
};

}  // namespace orvan
