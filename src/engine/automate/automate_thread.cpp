// The thread of an automate: it waits, and turns each wake-up into one handler.
#include <algorithm>
#include <utility>

#include "engine/automate/automate.h"
#include "engine/context.h"
#include "engine/dispatch/dispatcher.h"
#include "engine/store/messages.h"

namespace orvan {
namespace {

/// How long an automate that was asked to end still waits for an answer, unless a stop's deadline comes first.
constexpr platform::TTimeout LastWait = 2s;

}  // namespace

void TAutomate::Execute() {
    {
        const scope_lock lock(*this);
        OnStart();
    }
    while (!MayEnd()) {
        if (State == IdleState && OfferedMessage)
            SignalMessage();
        else if (!IsPeriodic() && IsAvailable())
            MessageStore.SignalWork();

        const bool lastWait = IsTerminateRequested();
        const TWakeUp wakeUp = Wait();
        HoldDuringPmsRequest();

        const scope_lock lock(*this);
        if (MayEnd())
            break;
        try {
            Dispatch(wakeUp);
        } catch (const TStoreFailure& failure) {
            OnStoreFailure(failure.GetMessage());
        }
        PacketCount = Packets.size();
        // Whatever state the handler chose, nothing has come in time, and waiting on could take for ever.
        if (lastWait && wakeUp == TWakeUp::Timeout)
            break;
    }
    ReturnMessage();
}

void TAutomate::OnTerminate() {
    EndBy = Instance.GetStopDeadline();
    Inbox->Retire();
    StopEvent.Set();
}

void TAutomate::OnExit() {
    Inbox->Close();
    if (EndReported)
        Log("has ended", TLevel::Info);
}

// An automate that was asked to end goes on only while it may be waiting for an answer.
bool TAutomate::MayEnd() const {
    const bool betweenTries = State == DelayState && BufferedMessage && Packets.empty();
    return IsTerminateRequested() && (State == IdleState || betweenTries);
}

TAutomate::TWakeUp TAutomate::Wait() {
    TDeadline deadline = std::min(WaitDeadline, DeferredUntil);
    if (IsTerminateRequested())
        deadline = std::min({deadline, platform::TClock::now() + LastWait, EndBy.load()});

    platform::TEvent* const events[] = {&Inbox->GetEvent(), &TriggerEvent,     &MessageEvent,
                                        &PacketEvent,       &TransmittedEvent, &StopEvent};
    if (const auto index =
            platform::WaitAny(events, deadline == Never ? platform::Infinite : platform::TimeUntil(deadline))) {
        // A reply that is here already goes before a trigger, which would have the question asked again.
        if (Inbox->GetEvent().IsSet())
            return TWakeUp::Inbox;
        events[*index]->Reset();
        return static_cast<TWakeUp>(*index);
    }
    if (deadline != DeferredUntil)
        return TWakeUp::Timeout;
    DeferredUntil = Never;
    return DeferredWakeUp;
}

void TAutomate::HoldDuringPmsRequest() {
    if (State == IdleState && !IsPeriodic())
        Dispatcher.WaitForRequestEnd(GetTerminateEvent());
}

void TAutomate::Dispatch(TWakeUp wakeUp) {
    // Most calls from the inbox only take note of something, and must not put off the timeout.
    if (wakeUp != TWakeUp::Inbox && wakeUp != TWakeUp::Stop)
        RestartWait();

    switch (wakeUp) {
    case TWakeUp::Inbox:
        if (const auto call = Inbox->Take())
            call(*this);
        return;
    case TWakeUp::Trigger:
        return OnTrigger(IsPeriodic());
    case TWakeUp::Message:
        return OnMessageEvent();
    case TWakeUp::Packet:
        return HandlePackets();
    case TWakeUp::Transmitted:
        return OnTransmitted();
    case TWakeUp::Stop:
        return;
    case TWakeUp::Timeout:
        StateDeadline = WaitDeadline;
        return OnWaitTimedOut();
    case TWakeUp::AskAgain:
        return OnAskAgain();
    }
}

void TAutomate::OnMessageEvent() {
    if (State != IdleState)
        return;
    if (OfferedMessage)
        AdoptMessage();

    if (!BufferedMessage)
        Process();
    else if (IsAccepted(BufferedMessage->MessageID))
        HandleBufferedMessage();
    else
        ParkMessage();
}

void TAutomate::OnWaitTimedOut() {
    if (State == DelayState && !Packets.empty()) {
        HandlePackets();
    } else if (State == DelayState && BufferedMessage) {
        HandleBufferedMessage();
    } else if (State == IdleState && !IsPeriodic()) {
        SetTimeout(platform::Infinite);
        Instance.TriggerFunction(TTrigger::ShutdownIdleAutomates);
    } else {
        OnTimeout();
    }
}

void TAutomate::RestartWait() {
    const platform::TTimeout timeout = Timeout;
    WaitDeadline = timeout == platform::Infinite ? Never : platform::TClock::now() + platform::LongWait(timeout);
}

void TAutomate::Defer(TWakeUp wakeUp, platform::TTimeout pause) {
    DeferredWakeUp = wakeUp;
    DeferredUntil = platform::TClock::now() + platform::LongWait(pause);
}

}  // namespace orvan
