#pragma once

#include <cstdint>
#include <string_view>

namespace orvan {

/// The command bytes of RFC 854.
enum class TTelnetCommand : uint8_t {
    EndSubnegotiation = 240,
    Break = 243,
    Subnegotiation = 250,
    Will = 251,
    Wont = 252,
    Do = 253,
    Dont = 254,
    Iac = 255,
};

enum class TOptionCode : uint8_t { Binary = 0, Echo = 1, SuppressGoAhead = 3, TerminalType = 24, WindowSize = 31 };

/// Gets what a protocol handler has read.
class TProtocolCallback {
public:
    virtual ~TProtocolCallback() = default;

    virtual void OnData(std::string_view bytes) = 0;
    virtual void OnControl(TTelnetCommand code) = 0;
};

/// The input side of a session. This class passes bytes on unchanged, which is all that a web session needs.
/// Not thread-safe.
class TProtocolHandler {
public:
    TProtocolHandler(TProtocolCallback& callback, int columns) : Callback(callback), Columns(columns) {}
    virtual ~TProtocolHandler() = default;

    /// Called once, before anything is written to the client.
    virtual void Start() {}
    virtual void Receive(std::string_view bytes) { Callback.OnData(bytes); }
    /// Announces or withdraws an option of the server. While the server has Echo, the client shows nothing it types.
    virtual void SetOption(TOptionCode, bool /*off*/) {}

    /// The width of the client's screen; never 0.
    int GetColumns() const { return Columns; }

protected:
    TProtocolCallback& Callback;
    int Columns;
};

}  // namespace orvan
