// The bytes of the link to the connector, down to the packed and JSON bodies of its frames.

#include "base/archive/compression.h"
#include "base/json/json.h"
#include "engine/connector/rat_frame.h"
#include "fuzz/fuzz.h"

namespace orvan::fuzz {
namespace {

using namespace RAT;
using TFrames = std::vector<TRATTag>;

/// Small enough for an input to pass it.
constexpr size_t SizeLimit = 1024;

TFrames Parse(const TPieces& pieces, size_t limit = SizeLimit) {
    TFrames frames;
    TRATParser parser([&](const TRATTag& frame) { frames.push_back(frame); }, limit);
    for (const std::string_view piece : pieces)
        parser.Parse(piece);
    return frames;
}

std::string Encode(const TRATTag& frame) {
    TRATEncode encoder(frame.Type, frame.Gid, frame.Sid);
    for (const auto& [key, value] : frame.Values)
        encoder.AddKey(key, value);
    return encoder.Finish(frame.Data);
}

void ReadBody(const TRATTag& frame) {
    std::string body = frame.Data;
    if (frame.GetNumber("zip") != 0 && !UncompressString(body))
        Require(body == frame.Data, "a body that cannot be inflated stays as it is");
    std::ignore = ParseJson(body);
}

}  // namespace

void Examine(std::string_view input) {
    TFrames frames = Parse({input});
    Require(Parse(Cut(input)) == frames, "cuts do not change the frames");
    for (const TRATTag& frame : frames) {
        ReadBody(frame);
        if (frame.Gid != 0)
            Require(Parse({Encode(frame)}, MaxFrameSize) == TFrames{frame}, "an encoded frame reads back");
    }

    // The blank uses up an escape byte at the end of the input.
    frames.push_back({.Type = 1, .Gid = 2, .Sid = 3, .Values = {{"key", "value"}}, .Data = "data"});
    Require(Parse({input, " ", Encode(frames.back())}) == frames, "the next sound frame is understood");
}

}  // namespace orvan::fuzz
