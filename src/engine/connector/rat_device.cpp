#include "engine/connector/rat_device.h"

#include <algorithm>
#include <ranges>
#include <set>

#include "base/exception.h"
#include "base/log/log.h"
#include "base/text/xstream.h"
#include "base/time/xtime.h"
#include "engine/connector/rat.h"
#include "engine/connector/rat_client.h"
#include "engine/context.h"
#include "engine/device/communication_handler.h"
#include "platform/terminal.h"

namespace orvan {

namespace {

constexpr auto FirstSetupDelay = 3s;
constexpr auto RenewedSetupDelay = 5s;
constexpr auto OpenTimeout = 30s;

/// Asks the connector for a new sub-device; it goes out as -1.
constexpr uint32_t NewHandle = UINT32_MAX;
/// As many as source ids can tell apart. A connector that reports more is not believed.
constexpr size_t MaxRemoteHandles = 0x10000;

/// The configuration without what concerns only this side.
XXML ForConnector(XXML configuration) {
    configuration.Remove("Config", "LogLevel");
    configuration.Remove("Rat", "IP");
    configuration.Remove("Rat", "Port");
    return configuration;
}

std::set<uint32_t> ParseHandles(std::string_view list) {
    std::set<uint32_t> handles;
    for (const auto piece : std::views::split(list, '|')) {
        if (!piece.empty() && handles.size() < MaxRemoteHandles)
            handles.insert(ReadNumberIfAny<uint32_t>(std::string_view(piece.begin(), piece.end())).value_or(0));
    }
    return handles;
}

}  // namespace

TRATDevice::TRATDevice(TCommunicationHandler& handler, uint32_t connectorId, TDeviceType type,
                       const XXML& configuration)
    : TCommunicationDevice(handler, type, TTrafficLog{configuration.Get("Config", "LogLevel").ToNumber<int>()}),
      RATHandler(handler.GetContext().GetConnectorLink()),
      ConnectorId(connectorId),
      Configuration(ForConnector(configuration)) {}

std::shared_ptr<TRATDevice> TRATDevice::Share() {
    return {GetHandler().shared_from_this(), this};
}

void TRATDevice::Log(std::string_view text, TLevel level) const {
    GetHandler().GetContext().GetLog().Log(Concat("dev: device '", GetName(), "' ", text), level);
}

// State and session.

TRemoteDeviceInfo TRATDevice::GetInfo() const {
    std::lock_guard lock(Mutex);
    TRemoteDeviceInfo info{
        GetHandler().GetDeviceNumber(), GetDeviceType(), ConnectorId, State, Error, SetupAttempts, Session};
    for (const auto& [handle, used] : RemoteHandles)
        info.RemoteHandles.push_back(handle);
    return info;
}

TRemoteState TRATDevice::GetState() const {
    std::lock_guard lock(Mutex);
    return State;
}

TRATSession TRATDevice::GetSession() const {
    std::lock_guard lock(Mutex);
    return Session;
}

std::optional<TRATSession> TRATDevice::GetActiveSession() const {
    std::lock_guard lock(Mutex);
    return State == TRemoteState::Activated ? std::optional(Session) : std::nullopt;
}

bool TRATDevice::WaitUntilAtMost(TRemoteState state, platform::TTimeout timeout) const {
    std::unique_lock lock(Mutex);
    return Changed.wait_for(lock, timeout, [&] { return State <= state; });
}

void TRATDevice::SetState(TRemoteState state) {
    State = state;
    Changed.notify_all();
}

template <typename TChange>
bool TRATDevice::ChangeIfRegistered(TChange change) {
    std::lock_guard lock(Mutex);
    if (State == TRemoteState::Deactivated)
        return false;
    change();
    return true;
}

void TRATDevice::StartSession(platform::TTimeout setupDelay) {
    EndSession();
    Session.Id = TRAT::AssignSessionId();
    SetState(TRemoteState::Detected);
    RATHandler->ScheduleSetup(Share(), Session.Id, setupDelay);
}

void TRATDevice::EndSession() {
    if (Session.Id != 0)
        RATHandler->RemoveDeviceTasks(Session.Id);
    Session.Id = 0;
}

// What the handler asks for.

bool TRATDevice::Activate() {
    if (!RATHandler) {
        Log("activate failed, rathandler error", TLevel::Setup);
        return false;
    }
    if (!Configuration.IsValid() || Configuration.GetRootName() != "Config") {
        Log("activate failed, device config error", TLevel::Setup);
        return false;
    }
    {
        std::lock_guard lock(Mutex);
        Stopped = false;
    }
    MarkForSetup();
    RATHandler->RegisterDevice(Share());
    return true;
}

void TRATDevice::Stop() {
    {
        std::lock_guard lock(Mutex);
        Stopped = true;
        Changed.notify_all();
    }
    if (RATHandler)
        RATHandler->SendDeviceGoingDown(*this);
}

void TRATDevice::Release() {
    if (RATHandler)
        RATHandler->RemoveDevice(*this);
    std::lock_guard lock(Mutex);
    EndSession();
    Session = {};
    Stopped = true;
    SetState(TRemoteState::Deactivated);
}

uint64_t TRATDevice::SendCommand(const XXML& command) {
    const TRATSession session = GetSession();
    return session.IsOpen() ? RATHandler->SendCommand(session.Socket, session.Id, command, TFrameType::Command) : 0;
}

void TRATDevice::Open(uint32_t handle) {
    MY_ASSERT(RATHandler);
    if (const auto session = GetActiveSession())
        RATHandler->OpenRemote(*session, handle);
}

void TRATDevice::Close(uint32_t handle) {
    MY_ASSERT(RATHandler);
    if (const auto session = GetActiveSession())
        RATHandler->CloseRemote(*session, handle);
}

bool TRATDevice::Send(uint32_t handle, uint32_t token, std::string_view bytes) {
    const auto session = GetActiveSession();
    if (!session)
        return false;
    {
        std::lock_guard lock(Mutex);
        if (const auto known = RemoteHandles.find(handle); known != RemoteHandles.end())
            known->second = true;
    }
    return RATHandler->SendDeviceData(*session, handle, token, bytes);
}

// Sub-devices.

size_t TRATDevice::GetRemoteHandleCount() const {
    std::lock_guard lock(Mutex);
    return RemoteHandles.size();
}

std::optional<uint32_t> TRATDevice::FirstHandle(bool used) const {
    const auto found = std::ranges::find(RemoteHandles, used, [](const auto& entry) { return entry.second; });
    return found == RemoteHandles.end() ? std::nullopt : std::optional(found->first);
}

std::optional<uint32_t> TRATDevice::FindHandle(uint32_t requested) const {
    if (requested != AUTO_DEVICE_HANDLE)
        return RemoteHandles.contains(requested) ? std::optional(requested) : std::nullopt;
    const auto used = FirstHandle(true);
    return used ? used : FirstHandle(false);
}

std::optional<uint32_t> TRATDevice::GetSubDevice(uint32_t requested) {
    const TDeviceType type = GetDeviceType();
    {
        std::lock_guard lock(Mutex);
        if (State != TRemoteState::Activated)
            return std::nullopt;
        if (type == TDeviceType::Serial)
            return 0;
        if (type == TDeviceType::FileHandler && requested == AUTO_DEVICE_HANDLE) {
            platform::PrintErrorLine("GetSubDevice for FileHandler with AUTO_DEVICE_HANDLE are illegal!");
            return std::nullopt;
        }
        if (const auto handle = FindHandle(requested); handle || !IsSocketClient(type))
            return handle;
        if (const auto unused = FirstHandle(false))
            return unused;
        Opening = true;
    }
    return OpenNewSubDevice();
}

std::optional<uint32_t> TRATDevice::OpenNewSubDevice() {
    const xtime start = xtime::Now();
    Open(NewHandle);

    std::unique_lock lock(Mutex);
    const auto answered = [this] { return !Opening || Stopped || State != TRemoteState::Activated; };
    if (!Changed.wait_for(lock, platform::LongWait(OpenTimeout), answered))
        return std::nullopt;
    const auto handle = FirstHandle(false);
    Log(Concat("cid: ", ConnectorId, " open new subdevice", handle ? Concat(": ", *handle) : " failed", ", after ",
               start.DurationText()),
        TLevel::Routine);
    return handle;
}

void TRATDevice::OnConnect(uint32_t handle) {
    {
        std::lock_guard lock(Mutex);
        if (RemoteHandles.size() < MaxRemoteHandles)
            RemoteHandles[handle] = false;
        Error = 0;
        Opening = false;
        Changed.notify_all();
    }
    TCommunicationDevice::OnConnect(handle);
}

void TRATDevice::OnDisconnect(uint32_t handle) {
    TCommunicationDevice::OnDisconnect(handle);
    std::lock_guard lock(Mutex);
    RemoteHandles.erase(handle);
}

void TRATDevice::SetRemoteHandles(std::string_view list) {
    const std::set<uint32_t> open = ParseHandles(list);
    const std::vector<uint32_t> known = GetInfo().RemoteHandles;
    for (const uint32_t handle : known) {
        if (!open.contains(handle))
            OnDisconnect(handle);
    }
    for (const uint32_t handle : open) {
        if (!std::ranges::binary_search(known, handle))
            OnConnect(handle);
    }
}

// The life of the remote device.

void TRATDevice::MarkForSetup() {
    std::lock_guard lock(Mutex);
    if (State != TRemoteState::Deactivated || Stopped)
        return;
    Error = 0;
    SetState(TRemoteState::LocalActivated);
}

void TRATDevice::OnConnectorDetected(int socket) {
    std::lock_guard lock(Mutex);
    if (socket == TRATSession::NoSocket || State == TRemoteState::Deactivated || Stopped)
        return;
    Session.Socket = socket;
    Error = 0;
    StartSession(FirstSetupDelay);
    Log(Concat("detected connector over socket: ", socket, " (sid: ", Session.Id, ")"), TLevel::Routine);
}

bool TRATDevice::RenewSession() {
    std::lock_guard lock(Mutex);
    if (!Session.IsOpen() || Stopped)
        return false;
    StartSession(RenewedSetupDelay);
    return true;
}

std::optional<TRATSession> TRATDevice::BeginSetup() {
    std::lock_guard lock(Mutex);
    const bool due = State == TRemoteState::Detected || State == TRemoteState::SetupRequested;
    if (!due || !Session.IsOpen() || Stopped)
        return std::nullopt;
    SetState(TRemoteState::SetupRequested);
    ++SetupAttempts;
    return Session;
}

void TRATDevice::OnRemoteConstructed() {
    if (ChangeIfRegistered([this] { SetState(TRemoteState::Constructed); }))
        Log("remote device constructed", TLevel::Routine);
}

void TRATDevice::OnRemoteActivated() {
    {
        std::lock_guard lock(Mutex);
        if (State != TRemoteState::SetupRequested && State != TRemoteState::Constructed)
            return;
        Log(State == TRemoteState::Constructed ? "remote device activated" : "remote device re-activated",
            TLevel::Routine);
        SetState(TRemoteState::Activated);
        SetupAttempts = 0;
    }
    OnStateChanged(TDeviceReport::Activated);
}

void TRATDevice::OnRemoteDeleted() {
    if (!ChangeIfRegistered([this] { SetState(TRemoteState::Detected); }))
        return;
    Log("remote device deleted", TLevel::Routine);
    OnStateChanged(TDeviceReport::Lost);
}

void TRATDevice::OnConnectorDisconnect() {
    {
        std::lock_guard lock(Mutex);
        EndSession();
        Session = {};
        if (State == TRemoteState::Deactivated)
            return;
        Error = 0;
        SetState(TRemoteState::LocalActivated);
    }
    Log("lost connector", TLevel::Routine);
    OnStateChanged(TDeviceReport::Lost);
}

void TRATDevice::OnRemoteCommand(XXML command) {
    if (command.IsValid())
        command.AddUInt("\\", "cid", ConnectorId);
    GetHandler().OnDeviceCommand(std::move(command));
}

void TRATDevice::OnRemoteError(int error, int atState) {
    if (!ChangeIfRegistered([&] { Error = error; }))
        return;
    Log(Concat("error: ", error, " at state: ", atState), TLevel::Warning);
    OnError(error);
}

void TRATDevice::OnOpenFailed(int error) {
    const auto giveUp = [&] {
        Error = error;
        Opening = false;
        Changed.notify_all();
    };
    if (!ChangeIfRegistered(giveUp))
        return;
    Log(Concat("open remote device failed, error: ", error), TLevel::Warning);
    OnStateChanged(TDeviceReport::Failed);
}

void TRATDevice::Disable(int error, std::string_view text) {
    {
        std::lock_guard lock(Mutex);
        EndSession();
        Error = error;
        SetState(TRemoteState::Deactivated);
    }
    Log(Concat("disabled, error: ", error, text.empty() ? "" : Concat(" (", text, ")")), TLevel::Setup);
    OnStateChanged(TDeviceReport::Failed);
}

}  // namespace orvan
