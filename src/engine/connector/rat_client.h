#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/scheduler/scheduler.h"
#include "engine/connector/rat.h"
#include "net/http/http_packet_detector.h"
#include "net/socket/socket_base.h"

namespace orvan {

/// The TCP link to the connector: it connects, shakes hands in HTTP, then carries frames, and connects again after a
/// loss. It is always owned by a shared_ptr, and its owner stops it before letting go. Thread-safe.
class TRATClient : public TSocketClient, public TRAT, public std::enable_shared_from_this<TRATClient> {
public:
    /// The section "Communicator" of the settings.
    struct TSettings {
        std::string Address;
        uint16_t Port = 0;
        std::chrono::seconds Timeout{0};
        std::chrono::seconds Retry{0};
    };

    TRATClient(TInstanceContext& context, uint32_t gid);
    ~TRATClient() override;

    TLinkKind GetLinkKind() const override { return TLinkKind::Client; }
    TSettings GetSettings() const;
    /// The socket of the connection; -1 when there is none.
    TSocket GetSocket() const;

    /// Reads the settings and schedules the connect, which does nothing while there is a connection.
    /// False when the address is empty or the port is 0.
    bool StartConnect();

    // Both wait for the socket thread: hold no lock that its events or the handlers' callbacks take.

    /// Closes the connection and cancels the link's tasks. `StartConnect` starts it again.
    void Stop();
    /// What a shutdown leaves of the connection.
    enum class TAfterShutdown { Close, KeepWhenCleared };
    /// Gives the connector up to 9.5 s to delete the devices that are going down, then `Stop`s. A connection that is
    /// kept stays only when the connector holds none of them and none is being set up there, so that the devices set
    /// up over it next never stand beside old ones.
    void Shutdown(TAfterShutdown after = TAfterShutdown::Close);

protected:
    bool Transmit(int socket, std::string_view frame, uint64_t reference) override;

private:
    void ReadConfig();
    void ScheduleConnect(platform::TTimeout delay, TTaskFlags flags);
    void ConnectJob();
    bool Connect(const TSettings& settings);
    /// Closes a connection whose connector has not announced itself, which then counts as lost.
    void EndSilentHandshake(TSocket socket, std::chrono::seconds patience);
    void ReceiveHandshake(TSocket socket, std::string_view bytes);
    void HandleHttp(const THttpIncoming& message, TSocket socket);
    void OnConnectorConnected(TSocket socket, uint32_t cid);

    void OnConnect(TSocket socket) override;
    void OnReceive(TSocket socket, std::string_view bytes) override;
    void OnSendFailed(TSocket socket, size_t length, size_t sent, TSendContext context) override;
    void OnDisconnect(TSocket socket) override;
    void OnWorkerEnd() override;
    void OnEvent(int code, const std::string& text) override;

    THttpPacketDetector Detector;  // used by the socket thread alone

    mutable std::mutex SettingsMutex;
    TSettings Settings;  // guarded by SettingsMutex

    std::mutex ConnectMutex;   // keeps a connect attempt and `Stop` apart; the socket thread never takes it
    int LastConnectError = 0;  // guarded by ConnectMutex

    std::atomic<bool> Wanted{false};  // between `StartConnect` and `Stop`
    /// The connection whose announcement is awaited.
    std::atomic<TSocket> Unannounced{InvalidSocket};
    /// Unlike the connection count, this is false before the reconnect is scheduled, so that the task cannot be too
    /// early.
    std::atomic<bool> Connected{false};
};

}  // namespace orvan
