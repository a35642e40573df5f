/*
 * Builds, reuses and stops the single connector link, and handles what that link reports. Start,
 * Stop and StopUnlessUsed run one at a time under StartMutex, while LinkMutex covers just the
 * reading or replacing of the pointer. The callbacks work on a copy from GetLink, so they can run
 * while a stop waits for the socket thread.
 */
#include "core/connector_link_owner.h"

#include "base/json/json.h"
#include "base/log/log.h"
#include "base/text/xstream.h"
#include "db/sql_config.h"
#include "db/sql_generic.h"
#include "engine/connector/rat_client.h"
#include "engine/context.h"
#include "engine/device/handler_list.h"

namespace orvan {

std::shared_ptr<TRATClient> TConnectorLinkOwner::GetLink() const {
    std::lock_guard lock(LinkMutex);
    return Link;
}

// Station 12 gives 12 * 1000 + 4 = 12004. Start compares this with the link's group id, so a new
// station number leads to a new link.
uint32_t TConnectorLinkOwner::GetConnectorCode() const {
    return Context.GetConfig().GetValue<uint32_t>("System", "StationNumber", Context.GetDefaultStationNumber()) * 1000 +
           4;
}

bool TConnectorLinkOwner::Start() {
    std::lock_guard starting(StartMutex);
    auto link = GetLink();
    // Checked under StartMutex: a start that waited behind the final Stop must not connect again.
    if (Context.IsStopping())
        return link != nullptr;

    // Devices keep the link that they were built on.
    if (!link || link->ListDevices().empty()) {
        const uint32_t code = GetConnectorCode();
        // Both requests are consumed here together; while the link has devices they stay pending
        // for a later start.
        const bool recheck = RecheckRequested.exchange(false);
        const bool rebuild = DropRequested.exchange(false) || !link || link->GetGroupId() != code;
        if (link && (recheck || rebuild))
            link->Stop();
        if (rebuild) {
            link = std::make_shared<TRATClient>(Context, code);
            std::lock_guard lock(LinkMutex);
            Link = link;
        }
    }
    link->StartConnect();
    return true;
}

void TConnectorLinkOwner::Stop() {
    std::lock_guard stopping(StartMutex);
    if (const auto link = GetLink())
        link->Stop();
}

// Holding StartMutex keeps a Start from coming between the device check and the stop.
void TConnectorLinkOwner::StopUnlessUsed() {
    std::lock_guard stopping(StartMutex);
    if (const auto link = GetLink(); link && link->ListDevices().empty())
        link->Stop();
}

void TConnectorLinkOwner::OnConnected(uint32_t connectorId, int socket, const Json::Value& announcement) {
    const Json::Value& connector = JsonMember(announcement, "nvia");
    // Without a usable port the row holds 0, and without an SSL flag false.
    Context.GetGeneric().InsertConnector({
        .CID = connectorId,
        .Socket = socket,
        .IP = JsonText(connector, "ip"),
        .Machine = JsonText(connector, "machine"),
        .Port = ReadNumberIfAny<uint16_t>(JsonText(connector, "_port")).value_or(0),
        .SSL = JsonBool(connector, "_ssl").value_or(false),
        .UUID = JsonText(connector, "uuid"),
        .Version = JsonText(connector, "version"),
    });
}

void TConnectorLinkOwner::OnDisconnected(int socket) {
    // The next connector sets every device up anyway.
    Context.GetScheduler().RemoveTask(Concat(RestartDeviceTaskPrefix, "*"));
    if (const auto link = GetLink(); link && !Context.IsStopping())
        link->MarkDevicesForSetup();
    Context.GetGeneric().DeleteConnectorBySocket(socket);
}

void TConnectorLinkOwner::OnEvent(uint32_t connectorId, uint32_t kind) {
    const TConnectorTrigger code{kind};
    if (code == TConnectorTrigger::Alive)
        Context.GetLog().Log(Concat("rat: alive trigger from connector: ", connectorId), TLevel::Routine);
    const auto link = GetLink();
    // Ping and Alive go back to their sender with the same code; other kinds get no answer.
    if (link && (code == TConnectorTrigger::Ping || code == TConnectorTrigger::Alive))
        link->SendTrigger(code, connectorId);
}

}  // namespace orvan
