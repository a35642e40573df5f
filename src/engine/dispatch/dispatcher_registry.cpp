// How automates come to be and are found: the factory, the load balancer and the automate map.
#include <algorithm>

#include "base/exception.h"
#include "base/log/log.h"
#include "base/scheduler/scheduler.h"
#include "base/text/xstream.h"
#include "db/sql_config.h"
#include "engine/automate/automate.h"
#include "engine/context.h"
#include "engine/dispatch/dispatcher.h"
#include "platform/terminal.h"
#include "sql/read_watch.h"

namespace orvan {
namespace {

/// The automates of one number that the balancer may build.
constexpr int MaxBalancedAutomates = 10;
/// The queue clients that the POS postings are spread over, the posting engine's slots taking them in turn.
constexpr int BalancedQueues = 8;
constexpr uint16_t DefaultBalancerThreshold = 50;
constexpr int ThreadIdDigits = 6;
/// The numbers whose automates need not accept any message kind.
constexpr int NumbersWithoutMessages[] = {80, 90};

/// The thread runs the derived class's handlers, so it must end before the first destructor starts.
struct TEndThreadFirst {
    void operator()(TAutomate* automate) const {
        automate->Terminate(platform::Infinite);
        std::default_delete<TAutomate>()(automate);
    }
};

/// An automate keeps the settings that it was built with, so one that may lack some is built again a little later.
bool PostponeAfterFailedRead(TDispatcher& dispatcher, const TAutomate& automate, const SQLite::TReadWatch& reads) {
    constexpr auto Pause = 5s;
    if (!reads.Failed())
        return false;
    TInstanceContext& instance = dispatcher.GetContext();
    instance.GetLog().Log(Concat("automate: ", ToText(automate.GetId()), " cannot read its settings"), TLevel::Warning);
    instance.GetScheduler().AddTask([&dispatcher] { dispatcher.GetMessageStore().SignalWork(); }, Pause,
                                    "_load_automates", TTaskFlags::UnlessPending);
    return true;
}

}  // namespace

void TDispatcher::RegisterFactory(int number, TAutomateFactory factory) {
    const scope_lock lock(AutomateLock);
    Factories[number] = std::move(factory);
}

void TDispatcher::SetAcceptsAutomates(bool accepts) {
    const scope_lock lock(AutomateLock);
    AcceptsAutomates = accepts;
}

void TDispatcher::InitLoadBalancer() {
    FillBalancerSlots(TMessageKind::PosPosting, BalancedQueues);
    const TSQLConfig& config = Instance.GetConfig();
    const scope_lock lock(AutomateLock);
    LoadBalancerEnabled = config.GetBool("LoadBalancer", "Enabled");
    PosPostings = config.GetValue<uint16_t>("LoadBalancer", "PosPostings", DefaultBalancerThreshold);
    LoadBalancerActive = false;
}

void TDispatcher::SetLoadBalancer(int number, bool enable) {
    if (number == TAutomateNumber::PosPosting || number == TAutomateNumber::PosGuestPosting) {
        LoadBalancerActive = enable;
        Log(Concat("dispatcher: ", enable ? "enable" : "disable", " 'pos/guest postings' load balancer"),
            TLevel::Routine);
    } else if (number == TAutomateNumber::SimplePosting || number == TAutomateNumber::ArticlePosting) {
        platform::PrintErrorLine("SetLoadBalancer not yet defined");
    }
}

TDispatcher::TAutomatePtr TDispatcher::LoadAutomate(int number, int automateClass, int kind) {
    const bool balanced = automateClass == AnyAutomateClass &&
                          (kind == TMessageKind::PosPosting || kind == TMessageKind::PosGuestPosting);
    // Asked before the automate map's lock, which comes after the store lock. A balanced message comes only from the
    // delivery thread, which holds the store lock already, so this takes no lock anew.
    const int backlog = balanced ? MessageStore.GetMessageOrders(kind) : 0;

    const scope_lock lock(AutomateLock);
    if (balanced && LoadBalancerEnabled) {
        if (!LoadBalancerActive && backlog > PosPostings)
            SetLoadBalancer(number, true);
        if (LoadBalancerActive)
            return LoadBalancedAutomate(number);
    }
    if (automateClass == AnyAutomateClass)
        automateClass = FirstAutomateClass;
    const TAutomatePtr automate = GetAutomate({number, automateClass});
    return automate ? automate : CreateAutomate(number, automateClass);
}

TDispatcher::TAutomatePtr TDispatcher::LoadBalancedAutomate(int number) {
    for (const auto& [id, automate] : Automates) {
        if (id.Number == number && automate->IsAvailable())
            return automate;
    }
    for (int automateClass = FirstAutomateClass; automateClass <= MaxBalancedAutomates; ++automateClass) {
        if (!Automates.contains({number, automateClass}))
            return CreateAutomate(number, automateClass);
    }
    return nullptr;
}

TDispatcher::TAutomatePtr TDispatcher::CreateAutomate(int number, int automateClass) {
    const auto factory = Factories.find(number);
    if (factory == Factories.end() || !AcceptsAutomates || Instance.IsStopping())
        return nullptr;
    const SQLite::TReadWatch reads;
    std::unique_ptr<TAutomate> built = factory->second(*this, automateClass);
    if (!built || PostponeAfterFailedRead(*this, *built, reads))
        return nullptr;
    // Most automates take class 1 whatever a message asks for, and that one may be running already.
    if (TAutomatePtr running = GetAutomate(built->GetId()))
        return running;

    TAutomatePtr automate = StartAutomate(std::move(built));
    if (automate) {
        Log(Concat("automate: ", ToText(automate->GetId()),
                   " load on demand (pid:", xstring(automate->GetThreadId()).ToHexText(ThreadIdDigits), ")"),
            TLevel::Info);
    }
    return automate;
}

TDispatcher::TAutomatePtr TDispatcher::StartAutomate(std::unique_ptr<TAutomate> built) {
    const scope_lock lock(AutomateLock);
    if (!built || !AcceptsAutomates)
        return nullptr;
    TAutomatePtr automate(built.release(), TEndThreadFirst());
    const SQLite::TReadWatch reads;
    automate->InitStates();
    if (PostponeAfterFailedRead(*this, *automate, reads))
        return nullptr;
    RegisterAutomate(automate);
    // A thread that is slow to come up still runs; an automate ended here would be waited for under the map's lock.
    if (automate->Create() || automate->IsLaunched())
        return automate;

    Automates.erase(automate->GetId());
    Log(Concat("automate: ", ToText(automate->GetId()), " create thread failed"), TLevel::Warning);
    return nullptr;
}

void TDispatcher::RegisterAutomate(const TAutomatePtr& automate) {
    if (automate->MessageIDs.empty() && std::ranges::count(NumbersWithoutMessages, automate->AutomateNumber) == 0) {
        platform::PrintErrorLine(
            Concat("dispatcher register automate without messagetype (automate: ", ToText(automate->GetId()), ")"));
        MY_THROW("0");
    }
    const bool added = Automates.emplace(automate->GetId(), automate).second;
    MY_ASSERT_TEXT(added, "GetAutomate(Automate->AutomateNumber,Automate->AutomateClass)==0");
}

TDispatcher::TAutomatePtr TDispatcher::GetAutomate(TAutomateId id) const {
    const scope_lock lock(AutomateLock);
    const auto found = Automates.find(id);
    return id.Number == 0 || found == Automates.end() ? nullptr : found->second;
}

std::vector<TDispatcher::TAutomatePtr> TDispatcher::GetAutomates() const {
    const scope_lock lock(AutomateLock);
    std::vector<TAutomatePtr> automates;
    for (const auto& [id, automate] : Automates)
        automates.push_back(automate);
    return automates;
}

int TDispatcher::GetAutomateCount() const {
    const scope_lock lock(AutomateLock);
    return AcceptsAutomates ? static_cast<int>(Automates.size()) : -1;
}

int TDispatcher::CountAutomates(int number) const {
    return static_cast<int>(
        std::ranges::count(Automates, number, [](const auto& entry) { return entry.first.Number; }));
}

TDispatcher::TAutomatePtr TDispatcher::FindAutomateInState(std::string_view state) const {
    const auto automates = GetAutomates();
    const auto found = std::ranges::find(automates, state, &TAutomate::GetStateName);
    return found == automates.end() ? nullptr : *found;
}

void TDispatcher::WakeAutomates(std::string_view state) {
    for (const TAutomatePtr& automate : GetAutomates()) {
        if (automate->GetStateName() == state)
            automate->Trigger();
    }
}

bool TDispatcher::IsAnyAutomateLocked() const {
    const try_scope_lock lock(AutomateLock);
    return !lock || std::ranges::any_of(GetAutomates(), &TAutomate::IsLocked);
}

}  // namespace orvan
