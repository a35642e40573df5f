#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/xml/xxml.h"
#include "engine/connector/rat_session.h"
#include "engine/device/communication_device.h"
#include "platform/clock.h"

namespace orvan {

class TRAT;

enum class TRemoteState {
    Deactivated = 0,     ///< Not registered, or disabled after an error.
    LocalActivated = 1,  ///< Waiting for its connector.
    Detected = 2,        ///< It has a session, and its set-up is scheduled.
    SetupRequested = 3,
    Constructed = 4,
    Activated = 5,  ///< The only state in which it sends.
};

/// A remote device at one moment, for listings.
struct TRemoteDeviceInfo {
    uint32_t DeviceNumber = 0;
    TDeviceType Type = TDeviceType::Unknown;
    uint32_t ConnectorId = 0;
    TRemoteState State = TRemoteState::Deactivated;
    int Error = 0;          ///< The last one; 0 for none.
    int SetupAttempts = 0;  ///< Set-ups sent since the remote device was last activated.
    TRATSession Session;
    std::vector<uint32_t> RemoteHandles;  ///< Ascending.
};

/// A device whose real port lives at a connector. It belongs to its communication handler. Thread-safe.
class TRATDevice final : public TCommunicationDevice {
public:
    TRATDevice(TCommunicationHandler& handler, uint32_t connectorId, TDeviceType type, const XXML& configuration);

    bool Activate() override;
    bool IsActivated() const override { return GetState() == TRemoteState::Activated; }
    void Stop() override;
    void Release() override;
    uint64_t SendCommand(const XXML& command) override;
    void Open(uint32_t handle) override;
    void Close(uint32_t handle) override;
    /// A socket client without a usable connection has one opened, and waits up to 30 seconds for it.
    std::optional<uint32_t> GetSubDevice(uint32_t requested) override;
    bool Send(uint32_t handle, uint32_t token, std::string_view bytes) override;

    TRemoteDeviceInfo GetInfo() const;
    TRemoteState GetState() const;
    TRATSession GetSession() const;
    size_t GetRemoteHandleCount() const;
    /// Which connector serves the device.
    uint32_t GetConnectorId() const { return ConnectorId; }
    /// What the connector is sent at set-up. It never changes.
    const XXML& GetConfiguration() const { return Configuration; }
    /// A setting below "Config", such as "ListenPort"; empty when it is missing.
    std::string GetSetting(std::string_view name) const { return Configuration.Get("Config", name); }

    /// False when the state is still above `state` after the timeout.
    bool WaitUntilAtMost(TRemoteState state, platform::TTimeout timeout) const;

    // For the engine. These four call nobody back, so it may hold its lock.

    /// A disabled device waits for its connector again.
    void MarkForSetup();
    /// Starts a session over the socket and schedules the set-up, unless the device is disabled or stopped.
    void OnConnectorDetected(int socket);
    /// Starts a new session in place of the present one and schedules the set-up again; false when stopped.
    bool RenewSession();
    /// The session to send the set-up in, if one is due.
    std::optional<TRATSession> BeginSetup();

    // What the connector reports. The engine holds no lock.

    void OnConnectorDisconnect();
    void OnRemoteConstructed();
    /// The open sub-devices, in decimal and separated by "|".
    void SetRemoteHandles(std::string_view list);
    void OnRemoteActivated();
    void OnRemoteDeleted();
    void OnRemoteCommand(XXML command);
    void OnRemoteError(int error, int atState);
    void OnOpenFailed(int error);
    /// Also ends the session.
    void Disable(int error, std::string_view text);
    void OnConnect(uint32_t handle) override;
    void OnDisconnect(uint32_t handle) override;

private:
    /// A pointer that keeps the owning handler alive.
    std::shared_ptr<TRATDevice> Share();
    /// Runs the change under the lock, unless the device is deactivated; true when it ran.
    template <typename TChange>
    bool ChangeIfRegistered(TChange change);
    std::optional<TRATSession> GetActiveSession() const;
    std::optional<uint32_t> OpenNewSubDevice();
    /// Writes "dev: device '<name>' " and the text.
    void Log(std::string_view text, TLevel level) const;

    // The caller holds Mutex.
    void SetState(TRemoteState state);
    void StartSession(platform::TTimeout setupDelay);
    void EndSession();
    std::optional<uint32_t> FindHandle(uint32_t requested) const;
    std::optional<uint32_t> FirstHandle(bool used) const;

    const std::shared_ptr<TRAT> RATHandler;  // null when the instance has no connector link
    const uint32_t ConnectorId;
    const XXML Configuration;

    mutable std::mutex Mutex;  // comes after the engine's lock, and before the scheduler's and the log's
    mutable std::condition_variable Changed;
    TRemoteState State = TRemoteState::Deactivated;  // guarded by Mutex, like all below
    TRATSession Session;
    int Error = 0;
    int SetupAttempts = 0;
    bool Stopped = false;
    bool Opening = false;                    // a new sub-device was asked for, and there is no answer yet
    std::map<uint32_t, bool> RemoteHandles;  // true once a handle was used for sending
};

}  // namespace orvan
