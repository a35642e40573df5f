// What a telnet client sends to the console.

#include "console/telnet.h"
#include "fuzz/fuzz.h"

namespace orvan::fuzz {
namespace {

constexpr int DefaultColumns = 80;
constexpr char Iac = static_cast<char>(TTelnetCommand::Iac);

struct TTranscript {
    std::string Data;
    std::string Sent;
    int Breaks = 0;
    int Columns = 0;

    bool operator==(const TTranscript&) const = default;
};

class TSession : TProtocolCallback {
public:
    explicit TSession(const TPieces& pieces) {
        TTelnet telnet(*this, DefaultColumns, [this](const auto& bytes) { Transcript.Sent += bytes; });
        telnet.Start();
        for (const std::string_view piece : pieces)
            telnet.Receive(piece);
        // As around a password. What this sends shows the state that the negotiation has left.
        for (const bool off : {false, true}) {
            telnet.SetOption(TOptionCode::Echo, off);
            telnet.SetOption(TOptionCode::SuppressGoAhead, off);
        }
        Transcript.Columns = telnet.GetColumns();
    }

    TTranscript Transcript;

private:
    void OnData(std::string_view bytes) override { Transcript.Data += bytes; }
    void OnControl(TTelnetCommand) override { ++Transcript.Breaks; }
};

/// As a client sends these bytes when they are typed.
std::string Escaped(std::string_view data) {
    std::string escaped;
    for (const char byte : data) {
        escaped += byte;
        if (byte == Iac || byte == '\r')
            escaped += byte == Iac ? Iac : '\0';
    }
    return escaped;
}

}  // namespace

void Examine(std::string_view input) {
    const TTranscript whole = TSession({input}).Transcript;
    Require(TSession(Cut(input)).Transcript == whole, "cuts do not change the session");
    Require(whole.Columns > 0, "the screen has a width");
    Require(TSession({Escaped(input)}).Transcript.Data == input, "escaped data arrives as it was typed");
}

}  // namespace orvan::fuzz
