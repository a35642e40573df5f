#include "engine/connector/rat.h"

#include <algorithm>
#include <atomic>
#include <set>

#include "base/json/json.h"
#include "base/log/log.h"
#include "base/scheduler/scheduler.h"
#include "base/text/xstream.h"
#include "db/sql_generic.h"
#include "engine/connector/rat_frame.h"
#include "engine/context.h"
#include "engine/device/communication_handler.h"
#include "platform/terminal.h"

namespace orvan {

namespace {

constexpr uint32_t LastSessionId = 0xfffffe;

/// Travels with a frame through the socket, so that a failed write finds its way back.
struct TSendReference {
    enum class TKind : uint8_t { DeviceData = 1, Other = 2 };

    static TSendReference Unpack(uint64_t bits) {
        return {static_cast<TKind>(bits >> 56), static_cast<uint32_t>(bits >> 32) & SidMask,
                static_cast<uint32_t>(bits)};
    }
    uint64_t Pack() const { return static_cast<uint64_t>(Kind) << 56 | uint64_t{Sid & SidMask} << 32 | Token; }

    static constexpr uint32_t SidMask = 0xffffff;

    TKind Kind;
    uint32_t Sid;
    uint32_t Token;
};

std::string DeviceTaskPrefix(uint32_t gid, uint32_t sid) {
    return Concat("_nvia_device_", gid, "_", sid, "_");
}

}  // namespace

TRAT::TRAT(TInstanceContext& context, uint32_t gid) : Context(context), Gid(gid) {}

TRAT::~TRAT() = default;

void TRAT::Log(std::string_view text, TLevel level) const {
    Context.GetLog().Log(Concat("rat: ", text), level);
}

// The device table.

void TRAT::RegisterDevice(const TDevicePtr& device) {
    const uint32_t cid = device->GetConnectorId();
    Log(Concat("register communication device '", device->GetName(), "' cid: ", cid), TLevel::Routine);
    Log(device->GetConfiguration().Str(), TLevel::Routine);

    std::lock_guard lock(Mutex);
    Devices.push_back(device);
    // The link may have been started while the interface was inactive, and a connector announces itself only once.
    device->OnConnectorDetected(SocketOf(cid));
}

void TRAT::RemoveDevice(const TRATDevice& device) {
    std::lock_guard lock(Mutex);
    if (std::erase_if(Devices, [&](const auto& entry) { return entry.lock().get() == &device; }) > 0) {
        Log(Concat("remove communication device '", device.GetName(), "' cid: ", device.GetConnectorId()),
            TLevel::Routine);
    }
}

std::vector<TRAT::TDevicePtr> TRAT::LiveDevices() const {
    std::vector<TDevicePtr> devices;
    for (const auto& entry : Devices) {
        if (auto device = entry.lock())
            devices.push_back(std::move(device));
    }
    return devices;
}

std::vector<TRAT::TDevicePtr> TRAT::GetDevices() const {
    std::lock_guard lock(Mutex);
    return LiveDevices();
}

TRAT::TDevicePtr TRAT::FindDevice(uint32_t sid) const {
    for (const TDevicePtr& device : GetDevices()) {
        if (sid != 0 && device->GetSession().Id == sid)
            return device;
    }
    return nullptr;
}

std::vector<TRemoteDeviceInfo> TRAT::ListDevices() const {
    std::vector<TRemoteDeviceInfo> list;
    for (const TDevicePtr& device : GetDevices())
        list.push_back(device->GetInfo());
    return list;
}

bool TRAT::IsIdle() const {
    return WaitUntilIdle(0ms);
}

bool TRAT::IsCleared() const {
    return std::ranges::all_of(GetDevices(),
                               [](const TDevicePtr& device) { return device->GetState() <= TRemoteState::Detected; });
}

bool TRAT::WaitUntilIdle(platform::TTimeout timeout) const {
    const auto deadline = platform::TClock::now() + timeout;
    return std::ranges::all_of(GetDevices(), [&](const TDevicePtr& device) {
        return device->WaitUntilAtMost(TRemoteState::SetupRequested, platform::TimeUntil(deadline));
    });
}

// Connectors.

void TRAT::AttachConnector(int socket, uint32_t cid) {
    ReportUnsentFrames();
    auto parser = std::make_shared<RAT::TRATParser>([this, socket](const RAT::TRATTag& tag) { OnPacket(socket, tag); });

    std::lock_guard lock(Mutex);
    Connectors[socket] = {cid, std::move(parser)};
    for (const TDevicePtr& device : LiveDevices()) {
        if (device->GetConnectorId() == cid)
            device->OnConnectorDetected(socket);
    }
}

void TRAT::DetachConnector(int socket) {
    {
        std::lock_guard lock(Mutex);
        Connectors.erase(socket);
    }
    for (const TDevicePtr& device : GetDevices()) {
        if (device->GetSession().Socket == socket)
            device->OnConnectorDisconnect();
    }
}

void TRAT::Stop() {
    std::map<int, TConnector> connectors;
    {
        std::lock_guard lock(Mutex);
        connectors.swap(Connectors);
    }
    for (const auto& [socket, connector] : connectors) {
        DetachConnector(socket);
        Context.GetGeneric().DeleteConnectorBySocket(socket);
    }
    Context.GetScheduler().RemoveTask("_nvia_*");
    ReportUnsentFrames();
}

int TRAT::SocketOf(uint32_t cid) const {
    const auto found = std::ranges::find(Connectors, cid, [](const auto& entry) { return entry.second.Cid; });
    return found == Connectors.end() ? TRATSession::NoSocket : found->first;
}

int TRAT::GetConnectorSocket(uint32_t cid) const {
    std::lock_guard lock(Mutex);
    const bool serves =
        std::ranges::any_of(LiveDevices(), [cid](const auto& device) { return device->GetConnectorId() == cid; });
    return serves ? SocketOf(cid) : TRATSession::NoSocket;
}

std::shared_ptr<RAT::TRATParser> TRAT::FindParser(int socket) const {
    std::lock_guard lock(Mutex);
    const auto found = Connectors.find(socket);
    return found == Connectors.end() ? nullptr : found->second.Parser;
}

bool TRAT::ReceiveFrames(int socket, std::string_view bytes) {
    const auto parser = FindParser(socket);
    if (parser)
        parser->Parse(bytes);
    return parser != nullptr;
}

// Setting devices up.

uint32_t TRAT::AssignSessionId() {
    static std::atomic<uint64_t> assigned{0};
    return static_cast<uint32_t>(assigned++ % LastSessionId) + 1;
}

void TRAT::ScheduleSetup(const TDevicePtr& device, uint32_t sid, platform::TTimeout delay) {
    // A living device keeps its engine alive.
    const auto setup = [this, target = std::weak_ptr(device)] {
        if (const auto living = target.lock())
            SendRemoteSetup(*living);
    };
    Context.GetScheduler().AddTask(setup, delay, DeviceTaskPrefix(Gid, sid) + "setup_", TTaskFlags::Replace);
}

void TRAT::RemoveDeviceTasks(uint32_t sid) {
    Context.GetScheduler().RemoveTask(DeviceTaskPrefix(Gid, sid) + "*");
}

void TRAT::MarkDevicesForSetup() {
    std::lock_guard lock(Mutex);
    for (const TDevicePtr& device : LiveDevices())
        device->MarkForSetup();
}

void TRAT::SetupDevices(uint32_t cid) {
    std::lock_guard lock(Mutex);
    for (const TDevicePtr& device : LiveDevices()) {
        if (device->GetConnectorId() == cid && device->GetState() == TRemoteState::LocalActivated)
            device->OnConnectorDetected(SocketOf(cid));
    }
}

void TRAT::RestartDevice(uint32_t deviceNumber) {
    const auto devices = GetDevices();
    const auto found = std::ranges::find(devices, deviceNumber,
                                         [](const auto& device) { return device->GetHandler().GetDeviceNumber(); });
    if (found == devices.end())
        return;
    TRATDevice& device = **found;
    if (device.GetState() != TRemoteState::Deactivated)
        return ResetRemoteDevice(device.GetSession().Id);
    device.MarkForSetup();
    SetupDevices(device.GetConnectorId());
}

// Frames that go out.

RAT::TRATEncode TRAT::Frame(TFrameType type, uint32_t sid) const {
    return {static_cast<uint32_t>(type), Gid, sid};
}

uint64_t TRAT::SendFrame(int socket, const RAT::TRATEncode& frame, std::string_view data) {
    const uint64_t reference = TSendReference{TSendReference::TKind::Other, frame.GetSessionId(), Tokens.Next()}.Pack();
    return Transmit(socket, frame.Finish(data), reference) ? reference : 0;
}

uint64_t TRAT::SendText(int socket, uint32_t sid, std::string_view text, TFrameType type) {
    // Before the handshake has ended, the connector would read a frame as HTTP.
    if (text.empty() || !FindParser(socket))
        return 0;
    return SendFrame(socket, Frame(type, sid), text);
}

uint64_t TRAT::SendCommand(int socket, uint32_t sid, const Json::Value& value, TFrameType type) {
    return SendText(socket, sid, CompactJson(value), type);
}

uint64_t TRAT::SendCommand(int socket, uint32_t sid, const XXML& document, TFrameType type) {
    return SendText(socket, sid, document.Str(), type);
}

bool TRAT::SendTrigger(TConnectorTrigger code, uint32_t cid) {
    const int socket = GetConnectorSocket(cid);
    return socket != TRATSession::NoSocket &&
           SendFrame(socket, Frame(TFrameType::Trigger, 0).AddKey("ref", static_cast<uint32_t>(code))) != 0;
}

void TRAT::SendTriggerToAll(TConnectorTrigger code) {
    std::set<uint32_t> cids;
    for (const TDevicePtr& device : GetDevices())
        cids.insert(device->GetConnectorId());
    cids.erase(0);
    for (const uint32_t cid : cids)
        SendTrigger(code, cid);
}

void TRAT::SendRemoteSetup(TRATDevice& device) {
    const auto session = device.BeginSetup();
    if (!session)
        return;
    Log(Concat("send 'remote device setup' for device '", device.GetName(), "' sid: ", session->Id), TLevel::Routine);
    SendFrame(session->Socket, Frame(TFrameType::Setup, session->Id),
              device.GetConfiguration().Str().Recode(TRecode::EscapeAmpersands));
}

void TRAT::ResetRemoteDevice(uint32_t sid) {
    const auto device = FindDevice(sid);
    if (device && device->GetState() > TRemoteState::Detected)
        SendFrame(device->GetSession().Socket, Frame(TFrameType::Reset, sid));
}

void TRAT::SendDeviceGoingDown(const TRATDevice& device) {
    const TRATSession session = device.GetSession();
    if (!session.IsOpen() || device.GetState() <= TRemoteState::SetupRequested)
        return;
    Log(Concat("send 'device going down' for device '", device.GetName(), "' sid: ", session.Id), TLevel::Routine);
    SendFrame(session.Socket, Frame(TFrameType::GoingDown, session.Id));
}

void TRAT::OpenRemote(TRATSession session, uint32_t handle) {
    SendFrame(session.Socket, Frame(TFrameType::Open, session.Id).AddKey("hnd", static_cast<int32_t>(handle)));
}

void TRAT::CloseRemote(TRATSession session, uint32_t handle) {
    SendFrame(session.Socket, Frame(TFrameType::Close, session.Id).AddKey("hnd", static_cast<int32_t>(handle)));
}

bool TRAT::SendDeviceData(TRATSession session, uint32_t handle, uint32_t token, std::string_view bytes) {
    const std::string frame = Frame(TFrameType::Data, session.Id)
                                  .AddKey("hnd", static_cast<int32_t>(handle))
                                  .AddKey("ref", static_cast<int32_t>(token))
                                  .AddKey("len", std::ssize(bytes))
                                  .Finish(bytes);
    return Transmit(session.Socket, frame, TSendReference{TSendReference::TKind::DeviceData, session.Id, token}.Pack());
}

void TRAT::OnSendFailed(size_t length, size_t sent, uint64_t reference) {
    const auto [kind, sid, token] = TSendReference::Unpack(reference);
    const auto device = FindDevice(sid);
    if (!device)
        CountUnsentFrame(Concat("TRAT::OnSendFailed ref:", token, " sid:", sid, " flag:", kind));
    else if (kind == TSendReference::TKind::DeviceData)
        device->OnTransmit(AUTO_DEVICE_HANDLE, length, sent, token);  // The handler knows the real sub-device.
    else  // The whole reference, not its low word: the sender holds what SendCommand gave, and finds it in the line.
        device->GetHandler().OnCommandFailed(reference);
}

void TRAT::CountUnsentFrame(const std::string& line) {
    if (UnsentFrames++ == 0)
        platform::PrintErrorLine(line);
}

void TRAT::ReportUnsentFrames() {
    if (const uint64_t count = UnsentFrames.exchange(0); count > 1)
        platform::PrintErrorLine(Concat("TRAT::OnSendFailed: ", count - 1, " more frames not sent"));
}

}  // namespace orvan
