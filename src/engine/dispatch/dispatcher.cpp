// The dispatcher's life cycle and settings, and the switching of message delivery.
#include "engine/dispatch/dispatcher.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "base/log/log.h"
#include "base/scheduler/scheduler.h"
#include "base/text/encoding.h"
#include "base/text/xstream.h"
#include "db/sql_config.h"
#include "db/sql_inhouse_state.h"
#include "engine/automate/dispatcher_automate.h"
#include "engine/connector/rat_client.h"
#include "engine/context.h"
#include "engine/pms/vantor_communication.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace orvan {
namespace {

constexpr const char* DefaultEncoding = "CP1252";
constexpr platform::TTimeout DeactivationHorizon = 10s;
constexpr platform::TTimeout BusyRetryDelay = 5s;
/// The operator waits on the console, with delivery paused. The holder of a deleted message may take longer.
constexpr platform::TTimeout KilledEndLimit = 1s;
/// What the automates that have overstayed their end get once more, all together, before the dispatcher goes: as long
/// as the watchdog gives a stop. It is not divided in the test build: what it waits for, a PMS connect that hangs or
/// an automate's last wait for an answer, is not divided either.
constexpr platform::TTimeout LeavingEndLimit = 60s;

}  // namespace

TDispatcher::TDispatcher(TInstanceContext& instance)
    : Instance(instance), VantorEncoding(DefaultEncoding), SystemEncoding(DefaultEncoding) {
    RegisterFactory<TDispatcherAutomate>(TAutomateNumber::Dispatcher);
}

TDispatcher::~TDispatcher() {
    Shutdown();
    // These have overstayed their time, but must not outlive what they use. The process is ending, and its queue is on
    // disk: one that does not end takes the process with it, rather than leave it hanging.
    const auto deadline = platform::TClock::now() + LeavingEndLimit;
    for (const TAutomatePtr& automate : Leaving) {
        if (automate->Terminate(platform::TimeUntil(deadline)))
            continue;
        platform::PrintErrorLine(Concat("dispatcher: automate: ", automate->AutomateNumber, '.',
                                        automate->AutomateClass, " has not ended, the process ends"));
        platform::ExitProcess(EXIT_FAILURE);
    }
}

// The pages learn of it as of a new error row.
void TDispatcher::OnReceiptTroublesChanged() {
    Instance.PostGuiEvent(TTrigger::Alert);
}

void TDispatcher::Initialize() {
    if (Initialized)
        return;
    BlockedPostings.ClearBlockedPostings();
    InitLoadBalancer();
    ClientLocking = Instance.GetConfig().GetBool("Debug", "ClientLocking");
    CommandFlags.Clear();
    InitFlags();
    CommandFlags.RefreshUdfFlags();
    ReadConfig();
    Instance.GetInhouseState().SetPlusFlags(Join(CommandFlags.GetPlusFlags(), ","));

    try {
        SetAcceptsAutomates(true);
        MessageStore.Open();
    } catch (...) {
        MessageStore.EndDelivery();
        ShutdownAutomates();
        MessageStore.Close();
        throw;
    }
    Initialized = true;
}

// Each stage can still take the work that those before it hand on as they end.
void TDispatcher::Shutdown(bool keepConnectorLink) {
    if (!Initialized)
        return;
    OnShutdown();
    MessageStore.EndDelivery();
    Initialized = false;
    Handlers.StopCommunication();
    ShutdownAutomates();
    if (const auto link = Instance.GetConnectorLink())
        link->Shutdown(keepConnectorLink ? TRATClient::TAfterShutdown::KeepWhenCleared
                                         : TRATClient::TAfterShutdown::Close);
    Handlers.ReleaseHandlers();

    Instance.GetScheduler().RemoveTask(StartMessagesTask);
    Instance.GetScheduler().RemoveTask(IdleShutdownTask);
    // A call from the PMS that began before the shutdown still finds the store open.
    const scope_lock lock(*this);
    CommandFlags.Clear();
    MessageStore.Close();
}

void TDispatcher::ReadConfig() {
    std::string vantor = ReadEncoding("VantorCharacterEncoding", "vantor");
    std::string system = ReadEncoding("SystemCharacterEncoding", "system");
    std::lock_guard lock(StateMutex);
    VantorEncoding = std::move(vantor);
    SystemEncoding = std::move(system);
}

std::string TDispatcher::ReadEncoding(const char* key, std::string_view owner) {
    const xstring name = Instance.GetConfig().GetText("Config", key, DefaultEncoding);
    if (name.empty() || name == "ignore")
        return {};
    if (CanConvertEncoding(name, "ASCII"))
        return name;
    Log(Concat("dispatcher: ", owner, " encoding '", name, "' not supported, fallback to '", DefaultEncoding, "'"),
        TLevel::Warning);
    Instance.GetConfig().SetValue("Config", key, DefaultEncoding);
    return DefaultEncoding;
}

std::string TDispatcher::GetVantorEncoding() const {
    std::lock_guard lock(StateMutex);
    return VantorEncoding;
}

std::string TDispatcher::GetSystemEncoding() const {
    std::lock_guard lock(StateMutex);
    return SystemEncoding;
}

bool TDispatcher::IsMessageTypeEnabled(int kind) const {
    const TFeatureSet features = Instance.GetFeatures();
    switch (kind) {
    case TMessageKind::WakeupChange:
    case TMessageKind::DeviceWakeupChange:
        return features.WakeupCalls;
    case TMessageKind::AuthorizationSwitch:
    case TMessageKind::GuestcardChange:
        return features.AuthorizationSwitch;
    case TMessageKind::GuestMessage:
        return features.GuestMessages;
    case TMessageKind::BillPreview:
        return features.BillPreview;
    default:
        return true;
    }
}

bool TDispatcher::IsLocked(bool allLocks) const {
    if (!try_scope_lock(*this))
        return true;
    return allLocks && (Handlers.IsLocked() || !try_scope_lock(AutomateLock));
}

void TDispatcher::ScheduleStartMessages(platform::TTimeout delay) {
    Instance.GetScheduler().AddTask([this] { StartMessages(); }, delay, StartMessagesTask, TTaskFlags::Replace);
}

bool TDispatcher::IsDeactivationNear() const {
    return Instance.GetScheduler().IsTaskDueWithin(DeactivateTask, DeactivationHorizon);
}

void TDispatcher::StartMessages() {
    if (IsDeactivationNear() || Instance.IsDeactivating() || Instance.IsStopping())
        return;
    if (IsRequestInProgress()) {
        Log("ksh: pending, dispatcher busy", TLevel::Info);
        ScheduleStartMessages(BusyRetryDelay);
        return;
    }
    const scope_lock lock(MessageStore);
    if (!MessagesHeld && MessageStore.OpenGate())
        Log("ksh: enabled", TLevel::Routine);
}

void TDispatcher::StopMessages() {
    const scope_lock lock(MessageStore);
    if (MessageStore.CloseGate())
        Log("ksh: disabled", TLevel::Routine);
}

void TDispatcher::SetMessagesHeld(bool held) {
    MessagesHeld = held;
    if (held)
        StopMessages();
    else
        StartMessages();
}

void TDispatcher::ClearMessages() {
    MessageStore.Clear();
    Instance.GetVantor().RestoreSyncRequests();
}

void TDispatcher::WithdrawMessages(const std::function<void()>& deleteRows) {
    MessageStore.WithdrawMessages(deleteRows);
    Instance.GetVantor().RestoreSyncRequests();
}

TDispatcher::TKilledMessage TDispatcher::KillMessage(uint32_t ref) {
    const TDeliveryPause pause(MessageStore);
    // One that is still ending is no longer registered, but the store knows it.
    std::vector<TAutomatePtr> holders;
    if (TAutomatePtr holder = ref != 0 ? MessageStore.FindHolder(ref) : nullptr)
        holders.push_back(std::move(holder));
    for (TAutomatePtr& automate : GetAutomates()) {
        if (ref != 0 && automate->GetMessageRef() == ref && std::ranges::count(holders, automate) == 0)
            holders.push_back(std::move(automate));
    }

    TKilledMessage killed;
    for (const TAutomatePtr& holder : holders) {
        killed.RequestOnItsWay |= holder->Withdraw(ref);
        killed.Holder = holder->GetId();
        killed.RequestOnItsWay |= Instance.GetVantor().HasRequestOf(holder->GetId());
        const scope_lock lock(AutomateLock);
        Dismiss(holder);
    }
    MessageStore.DeleteMessage(ref, NoAutomateClass);
    for (const TAutomatePtr& holder : holders)
        AwaitEnd(holder, KilledEndLimit);
    Instance.GetVantor().RestoreSyncRequests();
    return killed;
}

void TDispatcher::Log(std::string_view text, TLevel level) const {
    Instance.GetLog().Log(text, level);
}

}  // namespace orvan
