// The states of an automate, what others may ask of it, and the default handlers.
#include "engine/automate/automate.h"

#include <algorithm>

#include "base/exception.h"
#include "base/log/log.h"
#include "base/text/xstream.h"
#include "engine/context.h"
#include "engine/dispatch/dispatcher.h"
#include "platform/terminal.h"

namespace orvan {
namespace {

/// How long a message waits after its work could not be stored, as on a full disk.
constexpr platform::TTimeout StoreRetryPause = 10s;

}  // namespace

TAutomate::TAutomate(TDispatcher& dispatcher, int number, int automateClass)
    : XThread("TAutomate"),
      AutomateNumber(number),
      AutomateClass(automateClass),
      Dispatcher(dispatcher),
      Instance(dispatcher.GetContext()),
      MessageStore(dispatcher.GetMessageStore()),
      LogPrefix(Concat("automate: ", number, '.', automateClass, ' ')),
      AutomateStates{"idle state", "delay", "busy"} {}

std::string TAutomate::GetStateName() const {
    const auto index = static_cast<size_t>(State - 1);
    if (index >= AutomateStates.size() || AutomateStates[index].empty())
        return "unknown State";
    return AutomateStates[index];
}

TAutomateStatus TAutomate::GetStatus() const {
    return {.Id = GetId(),
            .ThreadId = GetThreadId(),
            .ThreadState = GetThreadState(),
            .StateName = GetStateName(),
            .StateTime = xtime(StateTime.load()),
            .Timeout = Timeout,
            .Retries = Retries,
            .PacketCount = PacketCount,
            .MessageRef = MessageRef};
}

bool TAutomate::IsAccepted(int kind) const {
    return std::ranges::find(MessageIDs, kind) != MessageIDs.end();
}

bool TAutomate::IsPeriodic() const {
    return MessageIDs.empty() || MessageIDs.front() == TMessageKind::Special;
}

bool TAutomate::IsIdle(bool requireNoMessage) const {
    const try_scope_lock lock(*this);
    return lock && State == IdleState && !(requireNoMessage && MessageRef != 0);
}

bool TAutomate::IsLocked() const {
    return !try_scope_lock(*this);
}

bool TAutomate::IsIdleExpired() const {
    const try_scope_lock lock(*this);
    return lock && State == IdleState && !IsPeriodic() && IdleTimeout != platform::Infinite &&
           Timeout.load() == platform::Infinite;
}

bool TAutomate::IsAvailable() const {
    return State == IdleState && MessageRef == 0 && !Inbox->IsRetired();
}

// The number is set first: a ticket issued meanwhile is current, but the send path asks this after it has one.
bool TAutomate::Withdraw(uint32_t ref) {
    WithdrawnRef = ref;
    if (MessageRef != ref)
        return false;
    // A reply that is in the inbox already lapses with the ticket, although the PMS has carried the request out.
    const bool out = Inbox->IsRequestOut();
    Inbox->NextRequest();
    return out;
}

bool TAutomate::IsWithdrawn() const {
    const uint32_t ref = MessageRef;
    return ref != 0 && ref == WithdrawnRef;
}

bool TAutomate::RetireIfExpired() {
    // With the lock held no call is half done: whatever was handed over is in the inbox or in one of these members.
    const try_scope_lock lock(*this);
    return lock && IsIdleExpired() && MessageRef == 0 && Packets.empty() && Inbox->RetireIfEmpty();
}

void TAutomate::Accept(std::initializer_list<int> kinds) {
    MY_ASSERT(!IsCurrentThread());
    MessageIDs.insert(MessageIDs.end(), kinds);
}

int TAutomate::AddState(std::string_view name) {
    MY_ASSERT(!IsCurrentThread());
    if (std::ranges::find(AutomateStates, name) != AutomateStates.end()) {
        platform::PrintErrorLine(Concat(LogPrefix, "state: '", name, "' already registered ..."));
        MY_THROW("0");
    }
    AutomateStates.emplace_back(name);
    return static_cast<int>(AutomateStates.size());
}

void TAutomate::ChangeState(std::string_view name, platform::TTimeout timeout) {
    MY_ASSERT_TEXT(!name.empty(), "!NewState.empty()");
    const auto found = std::ranges::find(AutomateStates, name);
    if (found == AutomateStates.end()) {
        platform::PrintErrorLine(Concat("unknown state: ", name));
        MY_THROW("it!=AutomateStates->end()");
    }
    EnterState(static_cast<int>(found - AutomateStates.begin()) + 1, timeout);
    LogStateChange(timeout, false);
}

void TAutomate::ChangeStateById(int id, platform::TTimeout timeout, bool quiet) {
    EnterState(id, timeout);
    if (!quiet)
        LogStateChange(timeout, id == BusyState && BufferedMessage);
}

void TAutomate::EnterState(int id, platform::TTimeout timeout) {
    StateTime = xtime::Now().Raw();
    SetTimeout(timeout);
    State = id;
}

void TAutomate::LogStateChange(platform::TTimeout timeout, bool withRef) const {
    xstream line;
    line << "change state to '" << GetStateName() << "'";
    if (timeout < 0ms)
        line << " - timeout: INFINITE";
    else if (timeout > 0ms)
        line << " - timeout: " << timeout.count() << "ms";
    if (withRef)
        line << " processing ref: " << BufferedMessage->Ref;
    Log(line, TLevel::Info);
}

void TAutomate::SetTimeout(platform::TTimeout timeout) {
    Timeout = std::max(timeout, platform::Infinite);
    RestartWait();
    StateDeadline = WaitDeadline;
}

void TAutomate::Log(std::string_view text, TLevel level) const {
    Instance.GetLog().Log(Concat(LogPrefix, text), level);
}

void TAutomate::LogReceived() const {
    Log(Concat("received ", DeviceMessage.Str()), TLevel::Info);
}

void TAutomate::HandleDeviceMessage() {
    LogReceived();
    SetIdle();
}

void TAutomate::HandlePackets() {
    Packets.clear();
    SetIdle();
}

void TAutomate::OnTimeout() {
    SetIdle(TIdleReason::Timeout);
}

void TAutomate::OnTrigger(bool periodic) {
    if (State == IdleState) {
        if (periodic)
            Process();
    } else if (State != BusyState) {
        OnAbort();
    }
}

void TAutomate::OnAbort() {
    if (State != IdleState)
        SetIdle(TIdleReason::Timeout);
}

void TAutomate::Process() {
    MY_THROW("0");
}

// The handler was cut short before its work was stored, so the message is carried out again from the start.
void TAutomate::OnStoreFailure(const std::string& text) {
    Log(Concat("exception: the database refuses a write, the work is tried again later - ", text), TLevel::Exception);
    if (BufferedMessage)
        Delay(StoreRetryPause);
    else
        OnStoreRefused(text);
}

void TAutomate::OnException(const std::string& text) {
    Instance.GetLog().Log(text, TLevel::Exception);
}

void TAutomate::OnSignal(int signal, const std::string& text) {
    XThread::OnSignal(signal, text);
    Instance.FatalError(Concat("exception ", LogPrefix, text));
}

}  // namespace orvan
