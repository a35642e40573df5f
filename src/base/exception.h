#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace orvan {

/// The program's one exception class. Constructing one writes its text to standard error, whether or not it is caught.
class TMyException : public std::exception {
public:
    explicit TMyException(std::string_view message, std::string_view file = {}, int line = 0,
                          std::string_view function = {});

    /// The message, followed by " File: ", " Line: " and " Function: " as far as they are known.
    const char* what() const noexcept override { return Text.c_str(); }

    /// The message alone.
    const std::string& GetMessage() const { return Message; }

private:
    std::string Message;
    std::string Text;
};

}  // namespace orvan

/// Throws a TMyException that names this place.
#define MY_THROW(message) throw ::orvan::TMyException((message), __FILE__, __LINE__, __func__)

/// Throws a TMyException with `message` unless the condition holds. Checked in every build.
#define MY_ASSERT_TEXT(condition, message) \
    do {                                   \
        if (!(condition)) [[unlikely]]     \
            MY_THROW(message);             \
    } while (false)

/// The same, with the condition's own text as the message.
#define MY_ASSERT(condition) MY_ASSERT_TEXT(condition, #condition)
