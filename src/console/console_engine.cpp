// The directories "/automate/", "/dev/" and "/nvia/".
#include "base/text/xstream.h"
#include "base/text/xstringlist.h"
#include "console/admin_context.h"
#include "console/console.h"
#include "engine/automate/automate.h"
#include "engine/connector/rat_client.h"
#include "engine/device/communication_handler.h"
#include "engine/dispatch/dispatcher.h"
#include "platform/terminal.h"

namespace orvan {
namespace {

using enum TTextTable::TAlignment;

constexpr auto AutomatePatience = 285ms;

struct TStateLook {
    std::string_view Name;
    TColor Color;
};

/// By TRemoteState.
constexpr TStateLook RemoteStates[] = {
    {"deactivated", TColor::Failure},       {"local activated", TColor::Plain},   {"rat detected", TColor::Weak},
    {"remote setup request", TColor::Weak}, {"remote constructed", TColor::Weak}, {"remote activated", TColor::Good},
};

xstring StateTimeText(const xtime& since) {
    if (!since.IsValid())
        return {};
    const auto days = std::chrono::duration_cast<std::chrono::days>(std::chrono::seconds(since.ElapsedSeconds()));
    return Concat(since.Format("%H:%M:%S.%s "), days.count() == 0 ? "" : Concat(days.count(), 'd'));
}

xstring TimeoutText(const TAutomateStatus& status, bool raw) {
    if (status.Timeout < 0ms)
        return "-";
    if (raw)
        return Concat(status.Timeout.count());
    xtime deadline = status.StateTime;
    deadline.AddSeconds(std::chrono::duration_cast<std::chrono::seconds>(status.Timeout).count());
    return !deadline.IsValid() || deadline.IsDue() ? "n/a" : deadline.DurationText();
}

xstring SerialSettings(const TRATDevice& device) {
    const std::string stopBits = device.GetSetting("StopBits");
    return Join({device.GetSetting("Port"), device.GetSetting("BaudRate"), device.GetSetting("Parity").substr(0, 1),
                 device.GetSetting("DataSize"),
                 stopBits == "ONESTOPBIT"    ? "1"
                 : stopBits == "TWOSTOPBITS" ? "2"
                                             : "1.5"},
                ",");
}

xstring SettingsText(const TRATDevice& device) {
    const TDeviceType type = device.GetDeviceType();
    if (type == TDeviceType::FileHandler)
        return "n/a";
    if (type == TDeviceType::Serial)
        return SerialSettings(device);
    if (IsSocketClient(type))
        return Concat(device.GetSetting("IP"), ':', device.GetSetting("Port"));
    return IsSocketServer(type) ? device.GetSetting("ListenPort") : "dev not supported";
}

xstring ConnectionsText(const TRemoteDeviceInfo& device) {
    return device.Type == TDeviceType::Serial ? "-" : Concat(device.RemoteHandles.size());
}

bool HasConnector(const TRemoteDeviceInfo& device) {
    return device.Session.Socket != TRATSession::NoSocket;
}

}  // namespace

void TConsole::ListAutomates(const xstring& line) {
    if (IsInterfaceBusy())
        return;
    const auto automates = Instance->GetDispatcher().GetAutomates();
    if (automates.empty())
        return WriteLine("no automate(s) found", TColor::Notice);

    TTextTable table({{"no", 6, 1},
                      {"cls", 5},
                      {"state", 8},
                      {"pid", 11},
                      {"state changed", 18},
                      {"timeout", 10, 0, Right},
                      {"#ec", 6, 0, Right},
                      {"#o/rp", 10, 2, Right},
                      {"msg ref", 14, 2, Right},
                      {"state description", 30, 2}});
    const bool rawTimeout = xstringlist(line, " ").Contains("/t", false);
    for (const auto& automate : automates)
        AddAutomateRow(table, *automate, rawTimeout);
    WriteTable(table);
}

void TConsole::AddAutomateRow(TTextTable& table, const TAutomate& automate, bool rawTimeout) const {
    const bool idle = automate.IsIdle(false);
    const bool blocked = !IsLockFree(automate, AutomatePatience);
    const TAutomateStatus status = automate.GetStatus();

    table.AddCells({Concat(status.Id.Number), Concat(status.Id.Class)});
    AddColoredCell(table, idle ? "idle" : "busy", idle ? TColor::Good : TColor::Weak);
    if (status.ThreadState == TThreadState::Failed) {
        table.AddCell("crashed");
        return table.EndRow();
    }

    table.AddCell(Concat(IdText(status.ThreadId), status.ThreadState == TThreadState::Suspended ? "!" : ""));
    table.AddCells({StateTimeText(status.StateTime), TimeoutText(status, rawTimeout)});
    if (blocked) {
        table.AddCells({"-", "-", "-"});
        return AddColoredCell(table, "blocked", TColor::Weak);
    }
    const xstring ref = automate.IsAccepted(TMessageKind::Special) ? "-" : Concat(status.MessageRef);
    table.AddCells({Concat(status.Retries), Concat(status.PacketCount), ref, status.StateName});
}

void TConsole::ListDevices(const xstring&) {
    if (IsInterfaceBusy())
        return;
    const auto handlers = Instance->GetDispatcher().GetHandlers().GetHandlers();
    if (handlers.empty())
        return WriteLine("no communication handler(s) found", TColor::Notice);

    TTextTable table({{"no", 6, 1},
                      {"type", 22},
                      {"settings", 25},
                      {"cid", 14},
                      {"#con", 7},
                      {"psnd", 8},
                      {"prcv", 8},
                      {"name", 20}});
    for (const auto& handler : handlers)
        AddDeviceRow(table, *handler);
    WriteTable(table);
}

void TConsole::AddDeviceRow(TTextTable& table, const TCommunicationHandler& handler) const {
    table.AddCells({Concat(handler.GetDeviceNumber()), DeviceTypeName(handler.GetDeviceType())});
    if (const TRATDevice* device = handler.GetDevice()) {
        const TRemoteDeviceInfo info = device->GetInfo();
        table.AddCell(SettingsText(*device));
        AddColoredCell(table, Concat(info.ConnectorId), HasConnector(info) ? TColor::Good : TColor::Plain);
        table.AddCell(ConnectionsText(info));
    } else {
        table.AddCells({"n/a", "n/a", "n/a"});
    }

    const auto outgoing = handler.GetOutgoingPackets();
    for (const TOutgoingQueue::TEntry& entry : outgoing)
        platform::PrintErrorLine(Concat("psnd: ", entry.Packet->Name, " state: ", entry.State));
    table.AddCells({Concat(outgoing.size()), Concat(handler.CountIncomingPackets()), handler.GetName()});
}

void TConsole::ListConnectors(const xstring& line) {
    if (IsInterfaceBusy())
        return;
    const auto link = Instance->GetConnectorLink();
    if (!link)
        return WriteLine("no rat handler found", TColor::Notice);
    const auto devices = link->ListDevices();
    if (devices.empty())
        return WriteLine("no rat device(s) found", TColor::Notice);

    TTextTable table({{"no", 6, 1},
                      {"type", 22},
                      {"state", 23},
                      {"sid", 10, 1},
                      {"#con", 7},
                      {"cid", 14},
                      {"cid source", 26},
                      {"lhnd", 12, 1}});
    const bool withHandles = xstringlist(line, " ").Contains("/a", true);
    for (const TRemoteDeviceInfo& device : devices) {
        AddConnectorRow(table, device, link->GetSettings().Address);
        if (!withHandles)
            continue;
        for (const uint32_t handle : device.RemoteHandles) {
            table.AddCell("");
            AddColoredCell(table, Concat(" hnd: ", handle), TColor::Address);
            table.EndRow();
        }
    }
    WriteTable(table);
}

void TConsole::AddConnectorRow(TTextTable& table, const TRemoteDeviceInfo& device, std::string_view address) const {
    const auto& [name, color] = RemoteStates[static_cast<size_t>(device.State)];
    table.AddCells({Concat(device.DeviceNumber), DeviceTypeName(device.Type)});
    // A device that its connector refused keeps the error until it is set up again: it is disabled, not merely off.
    const bool deactivated = device.State == TRemoteState::Deactivated;
    const std::string_view shown = deactivated && device.Error != 0 ? "disabled" : name;
    AddColoredCell(table, deactivated ? Concat(shown, " #", device.SetupAttempts) : xstring(shown), color);
    table.AddCells({Concat(device.Session.Id), ConnectionsText(device), Concat(device.ConnectorId)});
    if (HasConnector(device))
        table.AddCells({address, Concat(device.Session.Socket)});
    else
        table.AddCells({"disconnected", "n/a"});
}

}  // namespace orvan
