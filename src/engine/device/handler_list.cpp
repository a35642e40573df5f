#include "engine/device/handler_list.h"

#include <algorithm>
#include <utility>

#include "base/log/log.h"
#include "base/scheduler/scheduler.h"
#include "base/text/xstream.h"
#include "engine/connector/rat_device.h"
#include "engine/context.h"
#include "engine/device/communication_handler.h"
#include "engine/device/communication_thread.h"
#include "engine/dispatch/dispatcher.h"
#include "platform/clock.h"

namespace orvan {

namespace {

constexpr auto RestartStep = 30s;
constexpr int MaxRestartSteps = 11;
constexpr auto GoingDownLimit = 2250ms;
constexpr auto ThreadEndLimit = 30s;
/// The thread takes a changed list at its next turn, which no handler holds up for long.
constexpr auto ListTakenLimit = 5s;
/// The connector is given a moment for each device that it takes down.
constexpr auto DeviceStopSpacing = 100ms;

std::string RestartTaskName(uint32_t deviceNumber) {
    return Concat(RestartDeviceTaskPrefix, deviceNumber);
}

/// A socket client fails whenever its peer is away, and connects anew with its next packet. A file device is restarted
/// too: without it no receipt would be picked up and no till would hear of the guests until the next activation.
bool IsRestartedAfterFailure(TDeviceType type) {
    return type != TDeviceType::Unknown && !IsSocketClient(type);
}

}  // namespace

THandlerList::THandlerList(TDispatcher& dispatcher) : Dispatcher(dispatcher) {}

THandlerList::~THandlerList() = default;

void THandlerList::AddHandler(THandlerPtr handler) {
    scope_lock lock(HandlerLock);
    if (handler)
        Handlers.push_back(std::move(handler));
}

THandlerList::THandlerPtr THandlerList::GetHandler(uint32_t deviceNumber) const {
    scope_lock lock(HandlerLock);
    const auto found = deviceNumber == 0
                           ? Handlers.begin()
                           : std::ranges::find(Handlers, deviceNumber, &TCommunicationHandler::GetDeviceNumber);
    return found == Handlers.end() ? nullptr : *found;
}

THandlerList::THandlerPtr THandlerList::GetNextHandler(uint32_t deviceNumber) const {
    if (deviceNumber == 0)
        return GetHandler(0);
    const auto hasNumber = [deviceNumber](const auto& handler) { return handler->GetDeviceNumber() == deviceNumber; };
    scope_lock lock(HandlerLock);
    const auto next = std::ranges::find_if_not(std::ranges::find_if(Handlers, hasNumber), Handlers.end(), hasNumber);
    return next == Handlers.end() ? nullptr : *next;
}

THandlerList::THandlerPtr THandlerList::GetHandlerByDeviceType(TDeviceType type) const {
    scope_lock lock(HandlerLock);
    const auto found = std::ranges::find(Handlers, type, &TCommunicationHandler::GetDeviceType);
    return found == Handlers.end() ? nullptr : *found;
}

std::vector<THandlerList::THandlerPtr> THandlerList::GetHandlers() const {
    scope_lock lock(HandlerLock);
    return Handlers;
}

bool THandlerList::IsLocked() const {
    return !try_scope_lock(HandlerLock);
}

bool THandlerList::SendDevicePacket(TAutomateId sender, std::string_view packetType, const TParameters& parameters,
                                    uint32_t sourceId, const TSendOptions& options) {
    const auto handler = GetHandler(DeviceNumberOf(sourceId));
    if (!handler) {
        Dispatcher.GetContext().GetLog().Log(
            Concat("dispatcher: the communication device: ", DeviceNumberOf(sourceId), " does not exists"),
            TLevel::Warning);
        return false;
    }
    const uint32_t subDevice = sourceId == 0 ? AUTO_DEVICE_HANDLE : SubDeviceOf(sourceId);
    return handler->GetDevice() && handler->SendPacket(sender, packetType, parameters, subDevice, options);
}

// Restarts.

void THandlerList::OnDeviceState(uint32_t deviceNumber, TDeviceReport state) {
    TInstanceContext& context = Dispatcher.GetContext();
    context.TriggerFunction(TTrigger::DeviceStatesChanged);

    if (state == TDeviceReport::Activated) {
        context.GetScheduler().RemoveTask(RestartTaskName(deviceNumber));
        scope_lock lock(HandlerLock);
        RestartCount = 0;
    } else if (state == TDeviceReport::Failed && Dispatcher.IsInitialized()) {
        ScheduleRestart(deviceNumber);
    }
}

void THandlerList::ScheduleRestart(uint32_t deviceNumber) {
    scope_lock lock(HandlerLock);
    const auto handler = GetHandler(deviceNumber);
    if (!handler || !IsRestartedAfterFailure(handler->GetDeviceType()))
        return;
    RestartCount = std::min(RestartCount + 1, MaxRestartSteps);

    TInstanceContext& context = Dispatcher.GetContext();
    context.GetScheduler().AddTask([&context, deviceNumber] { context.RestartDevice(deviceNumber); },
                                   RestartCount * RestartStep, RestartTaskName(deviceNumber),
                                   TTaskFlags::Replace | TTaskFlags::UnlessRunning);
}

// The communication thread, and the end of handlers.

void THandlerList::StartCommunication() {
    if (!Dispatcher.IsInitialized())
        return;
    std::lock_guard threadLock(ThreadMutex);
    uint64_t version = 0;
    {
        scope_lock lock(HandlerLock);
        if (Served && CommunicationThread->IsRunning()) {
            version = ++ListVersion;
        } else {
            Served = !Handlers.empty();
            if (!Served)
                return;
        }
    }
    if (version == 0) {
        CommunicationThread = std::make_unique<TCommunicationHandlerCommunicate>(*this, Dispatcher.GetContext());
        CommunicationThread->Create();
        return;
    }
    CommunicationThread->Wake();
    if (!WaitUntilTaken(version))
        Dispatcher.GetContext().GetLog().Log("handler: the communication thread has not taken the changed list",
                                             TLevel::Warning);
}

// The thread never takes ThreadMutex, which the caller holds.
bool THandlerList::WaitUntilTaken(uint64_t version) {
    const auto deadline = platform::TClock::now() + platform::LongWait(ListTakenLimit);
    while (CommunicationThread->IsRunning()) {
        {
            scope_lock lock(HandlerLock);
            if (TakenVersion >= version)
                return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - platform::TClock::now());
        if (left <= 0ms)
            return false;
        ListTaken.Wait(left);
    }
    return true;
}

std::vector<THandlerList::THandlerPtr> THandlerList::TakeHandlersToServe() {
    scope_lock lock(HandlerLock);
    if (Handlers.empty())
        Served = false;
    TakenVersion = ListVersion;
    ListTaken.Set();
    return Handlers;
}

void THandlerList::DropHandler(const THandlerPtr& handler, bool activateFailed) {
    {
        scope_lock lock(HandlerLock);
        if (std::erase(Handlers, handler) == 0)
            return;
    }
    Dispatcher.GetContext().GetLog().Log(
        Concat("drop handler: ", handler->GetDeviceNumber(), activateFailed ? ", because activate failed" : ""),
        activateFailed ? TLevel::Setup : TLevel::Routine);

    if (TRATDevice* device = handler->GetDevice(); device && !activateFailed) {
        device->Stop();
        device->WaitUntilAtMost(TRemoteState::Constructed, GoingDownLimit);
    }
    handler->Deactivate();

    std::lock_guard threadLock(ThreadMutex);
    if (CommunicationThread)
        CommunicationThread->Wake();
}

void THandlerList::StopDevices() {
    for (const THandlerPtr& handler : GetHandlers()) {
        handler->StopDevice();
        platform::Sleep(DeviceStopSpacing);
    }
}

void THandlerList::StopCommunication() {
    std::lock_guard threadLock(ThreadMutex);
    if (CommunicationThread)
        CommunicationThread->Terminate(0ms);
    // This also releases the thread when it waits for a new sub-device.
    StopDevices();
    if (CommunicationThread)
        CommunicationThread->Terminate(ThreadEndLimit);

    scope_lock lock(HandlerLock);
    Served = false;
}

void THandlerList::ReleaseHandlers() {
    std::vector<THandlerPtr> handlers;
    {
        scope_lock lock(HandlerLock);
        handlers.swap(Handlers);
        RestartCount = 0;
    }
    for (const THandlerPtr& handler : handlers) {
        Dispatcher.GetContext().GetScheduler().RemoveTask(RestartTaskName(handler->GetDeviceNumber()));
        handler->Deactivate();
    }
}

}  // namespace orvan
