#pragma once

#include <array>
#include <string>

#include "console/protocol_handler.h"
#include "console/virtual_console.h"

namespace orvan {

/// Takes the telnet commands out of a client's bytes, negotiates options and learns the window's width (RFC 854, 855
/// and 1073). A command may be split over any number of blocks.
class TTelnet final : public TProtocolHandler {
public:
    TTelnet(TProtocolCallback& callback, int columns, TSendToPeer send);

    void Start() override;
    /// Delivers the block's data in one piece, after any Break within it.
    void Receive(std::string_view bytes) override;
    void SetOption(TOptionCode option, bool off) override;

private:
    enum class TParser { Data, AfterReturn, Command, Option, BlockOption, Block, BlockCommand };

    enum class TSide { Client, Server };
    enum class TState {
        Requested,
        On,
        Off,
        Local,  ///< Announced only through `SetOption`; the client's requests get no answer.
    };

    /// One option, as done by one side.
    struct TTelnetOption {
        TTelnetCommand SendYes() const { return Side == TSide::Client ? TTelnetCommand::Do : TTelnetCommand::Will; }
        TTelnetCommand SendNo() const { return Side == TSide::Client ? TTelnetCommand::Dont : TTelnetCommand::Wont; }

        TSide Side;
        TOptionCode Code;
        TState State;
    };

    /// The state after the byte. User data is appended to `data`.
    TParser Parse(uint8_t byte, std::string& data);
    TParser ParseData(uint8_t byte, std::string& data);
    TParser ParseCommand(TTelnetCommand command, std::string& data);
    TParser AddToBlock(uint8_t byte);
    void EndSubnegotiation();

    /// The first such row, or null.
    TTelnetOption* FindOption(TSide side, TOptionCode code);
    void HandleNegotiation(TTelnetCommand command, TOptionCode code);
    void OptionChanged(const TTelnetOption& option, bool enabled);
    void RequestRefusedOptionsAgain();
    void SendCommand(TTelnetCommand command, TOptionCode code);

    const TSendToPeer Send;

    TParser Parser = TParser::Data;
    TTelnetCommand Negotiation = TTelnetCommand::Will;  // whose option byte comes next
    TOptionCode BlockOption = TOptionCode::Binary;
    std::string Block;

    std::array<TTelnetOption, 8> Options{{
        {TSide::Client, TOptionCode::WindowSize, TState::Requested},
        {TSide::Client, TOptionCode::Echo, TState::Requested},
        {TSide::Client, TOptionCode::SuppressGoAhead, TState::Requested},
        // No answer reaches this second row. It makes the follow-up ask for the option whatever the client has said.
        {TSide::Client, TOptionCode::SuppressGoAhead, TState::Off},
        {TSide::Server, TOptionCode::Binary, TState::Off},
        {TSide::Client, TOptionCode::Binary, TState::Off},
        {TSide::Server, TOptionCode::Echo, TState::Local},
        {TSide::Server, TOptionCode::SuppressGoAhead, TState::Local},
    }};
    bool ClientEchoes = true;
    bool GoAheadSuppressed = false;
    bool FollowUpDone = false;
};

}  // namespace orvan
