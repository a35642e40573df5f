/*
 * Drives the Telnet protocol layer with raw bytes and checks both of its outputs: what it sends to
 * the client and what it passes on to the session. The fixture collects the two separately, and
 * each helper hands out its collection and empties it, so a check sees just what its own step
 * caused.
 */
#include "console/telnet.h"

#include <gtest/gtest.h>

#include <utility>

namespace orvan {
namespace {

using namespace std::string_literals;

const std::string Will = "\xff\xfb", Wont = "\xff\xfc", Do = "\xff\xfd", Dont = "\xff\xfe";
const std::string Begin = "\xff\xfa", End = "\xff\xf0", Break = "\xff\xf3";
// The zero byte needs the string suffix; a plain literal would end before it and be empty.
const std::string Binary = "\0"s, Echo = "\1", GoAhead = "\3", Terminal = "\x18", Size = "\x1f";

class Telnet : public testing::Test, private TProtocolCallback {
protected:
    Telnet() {
        // Runs in the body, not in an initializer, because Protocol is built before Output, to
        // which its sender appends.
        Protocol.Start();
        Greeting = Sent();
    }

    std::string Sent() { return std::exchange(Output, {}); }

    std::string AnswerTo(const std::string& bytes) {
        Protocol.Receive(bytes);
        return Sent();
    }

    std::string Set(TOptionCode option, bool off) {
        Protocol.SetOption(option, off);
        return Sent();
    }

    /// Each call of the session is in brackets.
    std::string Delivered(const std::string& bytes) {
        Protocol.Receive(bytes);
        return std::exchange(Calls, {});
    }

    std::string Greeting;
    TTelnet Protocol{*this, 140, [this](const std::string& bytes) { Output += bytes; }};

private:
    void OnData(std::string_view bytes) override { Calls.append("[").append(bytes).append("]"); }
    void OnControl(TTelnetCommand code) override { Calls += code == TTelnetCommand::Break ? "[break]" : "[?]"; }

    std::string Output;
    std::string Calls;
};

TEST_F(Telnet, CommandsAreTakenOutOfTheData) {
    // A doubled 0xff stands for one data byte.
    EXPECT_EQ(Delivered("a\xff\xff\xe4"), "[a\xff\xe4]");
    // Outside binary mode a zero after a carriage return is dropped, while one elsewhere is data.
    EXPECT_EQ(Delivered("a\r\0b\0\r\n"s), "[a\rb\0\r\n]"s);
    // Data is gathered for a single call, and the break overtakes it.
    EXPECT_EQ(Delivered("x" + Break + "y"), "[break][xy]");
    EXPECT_EQ(Delivered("\xff\xf1" + Will + Size + Begin + Terminal + "vt100" + End), "");

    EXPECT_EQ(AnswerTo(Will + Binary), Do + Binary);
    EXPECT_EQ(Delivered("\r\0"s), "[\r\0]"s);
}

TEST_F(Telnet, TheWindowWidthIsLearnedFromCompleteReportsOnly) {
    // Single bytes show that a command may be split over any number of Receive calls.
    for (const char byte : Begin + Size + "\0\x50\0\x18"s + End)
        Protocol.Receive({&byte, 1});
    EXPECT_EQ(Protocol.GetColumns(), 80);

    // Too short a report and a width of zero both leave the 80 columns in place.
    Protocol.Receive(Begin + Size + "\0\x20\0"s + End);
    Protocol.Receive(Begin + Size + "\0\0\0\0"s + End);
    EXPECT_EQ(Protocol.GetColumns(), 80);

    // The width is 1 * 256 + 255 = 511, its 0xff doubled as in data. The surplus is swallowed up
    // to the end mark.
    EXPECT_EQ(Delivered(Begin + Size + "\1\xff\xff\0\x18"s + std::string(100'000, 'x') + End + "on"), "[on]");
    EXPECT_EQ(Protocol.GetColumns(), 511);
}

TEST_F(Telnet, NegotiationAnswersEachChangeOnceAndNeverLoops) {
    EXPECT_EQ(Greeting, Do + Size + Do + Echo + Do + GoAhead);
    // The exchanges build on each other, so their order matters. A reply to the greeting's
    // requests is not answered, or both sides would confirm for ever.
    const std::pair<std::string, std::string> conversation[] = {
        {Will + Size + Will + GoAhead, ""},
        {Will + Terminal, Dont + Terminal},
        {Do + Terminal, Wont + Terminal},
        {Wont + Terminal + Dont + Terminal, ""},
        {Do + Echo + Dont + Echo + Do + GoAhead, ""},
        {Wont + Echo, Do + Echo + Do + GoAhead},
        {Wont + Echo, ""},
        {Do + Binary + Do + Binary, Will + Binary},
        {Dont + Binary + Dont + Binary, Wont + Binary},
        {Wont + Size, Dont + Size},
    };
    for (const auto& [client, server] : conversation)
        EXPECT_EQ(AnswerTo(client), server) << testing::PrintToString(client);
}

TEST_F(Telnet, TheServerAnnouncesItsOptionsOnlyWhenTheyChange) {
    // The flag means off, so this asks for the state the option already has.
    EXPECT_EQ(Set(TOptionCode::Echo, true), "");
    EXPECT_EQ(Set(TOptionCode::Echo, false), Will + Echo + Do + GoAhead);
    EXPECT_EQ(Set(TOptionCode::Echo, false), "");
    EXPECT_EQ(Set(TOptionCode::Echo, true), Wont + Echo);

    EXPECT_EQ(Set(TOptionCode::SuppressGoAhead, true), "");
    EXPECT_EQ(Set(TOptionCode::SuppressGoAhead, false), Will + GoAhead);
    EXPECT_EQ(Set(TOptionCode::SuppressGoAhead, true), Wont + GoAhead);
    EXPECT_EQ(Set(TOptionCode::Binary, false), "");
}

}  // namespace
}  // namespace orvan
