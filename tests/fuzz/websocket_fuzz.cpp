// What a browser sends on a websocket after the handshake.

#include <utility>

#include "fuzz/fuzz.h"
#include "net/web/websocket.h"

namespace orvan::fuzz {
namespace {

struct TReading {
    std::vector<std::pair<TOpcode, std::string>> Messages;
    bool Failed = false;

    bool operator==(const TReading&) const = default;
};

// Messages finished before a failure stay in the reading, so both the messages and the failure
// take part in the comparison.
TReading Read(const TPieces& pieces) {
    TWebSocketReader reader;
    TReading reading;
    for (const std::string_view piece : pieces) {
        reader.Append(piece);
        // One piece may complete several messages or none, so the reader is drained after each.
        while (const auto message = reader.Next())
            reading.Messages.emplace_back(message->Opcode, message->Payload);
    }
    reading.Failed = reader.HasFailed();
    return reading;
}

}  // namespace

void Examine(std::string_view input) {
    const TReading whole = Read({input});
    Require(Read(Cut(input)) == whole, "cuts do not change the messages");

    std::string encoded;
    for (const auto& [opcode, payload] : whole.Messages)
        encoded += EncodeFrame(opcode, payload);
    // Failed is false here, so the messages read before a failure must encode into a stream that
    // reads without one.
    Require(Read({encoded}) == TReading{whole.Messages}, "encoded messages read back");
}

}  // namespace orvan::fuzz
