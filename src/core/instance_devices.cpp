#include "base/json/json.h"
#include "base/text/xstream.h"
#include "core/instance.h"
#include "db/sql_generic.h"
#include "engine/connector/rat_client.h"
#include "engine/device/communication_handler.h"
#include "engine/device/device_setup.h"
#include "engine/dispatch/dispatcher.h"
#include "gui/gui.h"
#include "platform/terminal.h"

namespace orvan {

bool TInstance::ReadDevicesSetup() {
    const auto configs = GetGeneric().GetDeviceConfigs();
    if (!configs) {
        Log(Concat("database: the devices cannot be read - ", configs.Status().Error), TLevel::Setup);
        return false;
    }
    THandlerList& handlers = Dispatcher->GetHandlers();
    for (const TDeviceSetup& device : ReadDeviceSetups(*configs, *this)) {
        const auto handler =
            CreateCommunicationHandler(*Dispatcher, device.Name, device.DeviceNumber, device.Configuration);
        RegisterPacketTemplates(*handler);
        handlers.AddHandler(handler);
        if (!handler->Activate())
            handlers.DropHandler(handler, true);
    }
    return true;
}

std::shared_ptr<TCommunicationHandler> TInstance::CreateCommunicationHandler(TDispatcher& dispatcher,
                                                                             const std::string& name,
                                                                             uint32_t deviceNumber,
                                                                             std::string_view configuration) {
    return std::make_shared<TCommunicationHandler>(dispatcher, name, deviceNumber, configuration);
}

void TInstance::RegisterPacketTemplates(TCommunicationHandler& handler) {
    handler.RegisterOutgoingTemplate(TOutgoingTemplate::RawPacket());
}

std::shared_ptr<TRATClient> TInstance::GetConnectorLink() {
    return Connector.GetLink();
}

bool TInstance::StartCommunicator() {
    return Connector.Start();
}

void TInstance::RestartDevice(uint32_t deviceNumber) {
    if (const auto link = GetConnectorLink(); link && deviceNumber != 0 && !IsDeactivating())
        link->RestartDevice(deviceNumber);
}

void TInstance::OnNViaConnected(uint32_t connectorId, int socket, const Json::Value& announcement) {
    Connector.OnConnected(connectorId, socket, announcement);
}

void TInstance::OnNViaDisconnected(int socket) {
    Connector.OnDisconnected(socket);
    Gui->OnConnectorLost(socket);
}

void TInstance::OnNViaEvent(uint32_t connectorId, uint32_t kind) {
    Connector.OnEvent(connectorId, kind);
}

void TInstance::OnRATData(const Json::Value& data) {
    if (JsonString(data, "cb") == "web")
        Gui->OnRATData(data);
    else
        platform::PrintErrorLine(CompactJson(data));
}

}  // namespace orvan
