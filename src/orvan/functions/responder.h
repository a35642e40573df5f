#pragma once

#include <string_view>

#include "model/automate_id.h"
#include "orvan/functions/caller.h"

namespace orvan {

class TDispatcher;
class TParameters;
class XXML;
struct TRefusal;

/// Queues an automate's answer to one caller. An answer that finds its connection closed or replaced is dropped.
class TResponder {
public:
    TResponder(TDispatcher& dispatcher, TAutomateId sender, const TCaller& caller)
        : Dispatcher(dispatcher), Sender(sender), Caller(caller) {}

    /// A success without a body. Only a caller with a source is told of a duplicate.
    void Acknowledge(bool noContent, bool duplicate) const;
    /// A success. The document is in UTF-8, and goes out in the system encoding.
    void SendResponse(const XXML& document) const;
    void SendErrorResponse(const TRefusal& refusal) const;

private:
    TParameters MakeHeader(int code, bool bySource) const;
    void Send(std::string_view packetType, const TParameters& parameters) const;
    void Log(std::string_view what, std::string_view body) const;

    TDispatcher& Dispatcher;
    const TAutomateId Sender;
    const TCaller Caller;
};

}  // namespace orvan
