#include "console/telnet.h"

#include <algorithm>
#include <utility>

#include "base/text/xstream.h"
#include "platform/terminal.h"

namespace orvan {
namespace {

using enum TTelnetCommand;

/// Of a subnegotiation; the rest is dropped.
constexpr size_t MaxBlockLength = 1024;
constexpr size_t WindowSizeLength = 4;

}  // namespace

TTelnet::TTelnet(TProtocolCallback& callback, int columns, TSendToPeer send)
    : TProtocolHandler(callback, columns), Send(std::move(send)) {}

void TTelnet::Start() {
    for (const TTelnetOption& option : Options) {
        if (option.State == TState::Requested)
            SendCommand(option.SendYes(), option.Code);
    }
}

void TTelnet::Receive(std::string_view bytes) {
    std::string data;
    for (const char byte : bytes)
        Parser = Parse(static_cast<uint8_t>(byte), data);
    if (!data.empty())
        Callback.OnData(data);
}

TTelnet::TParser TTelnet::Parse(uint8_t byte, std::string& data) {
    const TTelnetCommand command{byte};
    switch (Parser) {
    case TParser::Data:
        return ParseData(byte, data);
    case TParser::AfterReturn:
        return byte == 0 ? TParser::Data : ParseData(byte, data);
    case TParser::Command:
        return ParseCommand(command, data);
    case TParser::Option:
        HandleNegotiation(Negotiation, TOptionCode{byte});
        break;
    case TParser::BlockOption:
        BlockOption = TOptionCode{byte};
        Block.clear();
        return TParser::Block;
    case TParser::Block:
        return command == Iac ? TParser::BlockCommand : AddToBlock(byte);
    case TParser::BlockCommand:
        if (command != TTelnetCommand::EndSubnegotiation)
            return AddToBlock(byte);
        EndSubnegotiation();
        break;
    }
    return TParser::Data;
}

TTelnet::TParser TTelnet::ParseData(uint8_t byte, std::string& data) {
    if (TTelnetCommand{byte} == Iac)
        return TParser::Command;
    data += static_cast<char>(byte);
    const bool padded = byte == '\r' && FindOption(TSide::Client, TOptionCode::Binary)->State != TState::On;
    return padded ? TParser::AfterReturn : TParser::Data;
}

TTelnet::TParser TTelnet::ParseCommand(TTelnetCommand command, std::string& data) {
    switch (command) {
    case Will:
    case Wont:
    case Do:
    case Dont:
        Negotiation = command;
        return TParser::Option;
    case Subnegotiation:
        return TParser::BlockOption;
    case Break:
        Callback.OnControl(command);
        break;
    case Iac:
        data += static_cast<char>(command);
        break;
    default:
        break;
    }
    return TParser::Data;
}

TTelnet::TParser TTelnet::AddToBlock(uint8_t byte) {
    if (Block.size() < MaxBlockLength)
        Block += static_cast<char>(byte);
    return TParser::Block;
}

void TTelnet::EndSubnegotiation() {
    if (BlockOption == TOptionCode::WindowSize) {
        if (Block.size() < WindowSizeLength)
            return;
        // 0 means that the client does not know.
        if (const int width = static_cast<uint8_t>(Block[0]) << 8 | static_cast<uint8_t>(Block[1]); width != 0)
            Columns = width;
    } else if (BlockOption != TOptionCode::TerminalType) {
        platform::PrintErrorLine(Concat(BlockOption));
    }
}

TTelnet::TTelnetOption* TTelnet::FindOption(TSide side, TOptionCode code) {
    const auto found =
        std::ranges::find_if(Options, [&](const TTelnetOption& row) { return row.Side == side && row.Code == code; });
    return found == Options.end() ? nullptr : &*found;
}

void TTelnet::HandleNegotiation(TTelnetCommand command, TOptionCode code) {
    const TSide side = command == Will || command == Wont ? TSide::Client : TSide::Server;
    const bool yes = command == Will || command == Do;
    TTelnetOption* option = FindOption(side, code);
    if (!option) {
        if (yes)
            SendCommand(side == TSide::Client ? Dont : Wont, code);
        return;
    }

    const TState wanted = yes ? TState::On : TState::Off;
    if (option->State == wanted || option->State == TState::Local)
        return;
    // An answer to our own request needs no answer.
    if (std::exchange(option->State, wanted) != TState::Requested)
        SendCommand(yes ? option->SendYes() : option->SendNo(), code);
    if (!yes)
        OptionChanged(*option, false);
}

void TTelnet::SetOption(TOptionCode code, bool off) {
    const bool changes = (code == TOptionCode::Echo && off != ClientEchoes) ||
                         (code == TOptionCode::SuppressGoAhead && off == GoAheadSuppressed);
    if (!changes)
        return;
    SendCommand(off ? Wont : Will, code);
    OptionChanged(*FindOption(TSide::Server, code), !off);
}

void TTelnet::OptionChanged(const TTelnetOption& option, bool enabled) {
    if (option.Code == TOptionCode::Echo)
        ClientEchoes = !enabled;
    else if (option.Code == TOptionCode::SuppressGoAhead)
        GoAheadSuppressed = option.Side == TSide::Server ? enabled : !enabled;

    if (!std::exchange(FollowUpDone, true))
        RequestRefusedOptionsAgain();
}

void TTelnet::RequestRefusedOptionsAgain() {
    for (TTelnetOption& option : Options) {
        const bool wanted = option.Code == TOptionCode::Echo || option.Code == TOptionCode::SuppressGoAhead;
        if (wanted && option.State == TState::Off) {
            option.State = TState::Requested;
            SendCommand(Do, option.Code);
        }
    }
}

void TTelnet::SendCommand(TTelnetCommand command, TOptionCode code) {
    Send({static_cast<char>(Iac), static_cast<char>(command), static_cast<char>(code)});
}

}  // namespace orvan
