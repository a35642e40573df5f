#pragma once

#include <string>
#include <string_view>

namespace orvan {

class TDispatcher;
class XSOAP;

/// Turns the PMS's calls into guests, key cards and messages. A member of the dispatcher; thread-safe.
class TPmsCalls {
public:
    explicit TPmsCalls(TDispatcher& dispatcher) : Dispatcher(dispatcher) {}

    /// True when the call was taken. `body` is the SOAP envelope; "SyncStatus" needs none. Throws when a message
    /// cannot be stored. Takes the dispatcher lock and, for a key-card result, an automate's lock.
    bool HandleRequest(std::string_view function, const std::string& body = {});

private:
    TDispatcher& Dispatcher;
};

}  // namespace orvan
