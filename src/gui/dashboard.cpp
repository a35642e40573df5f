#include "gui/dashboard.h"

#include <algorithm>

#include "base/files/files.h"
#include "base/log/log.h"
#include "base/text/xstream.h"
#include "console/admin_context.h"
#include "db/sql_config.h"
#include "db/sql_generic.h"
#include "engine/connector/rat_client.h"
#include "engine/device/communication_handler.h"
#include "engine/dispatch/dispatcher.h"
#include "engine/installation.h"
#include "engine/pms/vantor_communication.h"
#include "engine/store/messages.h"
#include "gui/connector_requests.h"
#include "gui/gui_handler.h"
#include "gui/pages.h"
#include "gui/web_accounts.h"
#include "net/socket/socket_tools.h"
#include "postings/pos_posting.h"

namespace orvan {
namespace {

constexpr int AutoLogoutMilliseconds = 900000;

enum class TInterfaceState { Inactive = 1, Active = 2, Stopped = 3 };

struct TMenuEntry {
    const char* Key;
    bool NeedsPostings = false;
};

constexpr TMenuEntry Menu[] = {
    {"dashboard"},
    {"setup-feature"},
    {"config-kiv"},
    {"config-device"},
    {"mapping"},
    {"mapping-cashregister", true},
    {"mapping-payment", true},
    {"mapping-pg", true},
    {"mapping-device", true},
    {"mapping-room"},
    {"mapping-udf"},
    {"pos", true},
    {"pos-outlet", true},
    {"pos-payment", true},
    {"pos-shift", true},
    {"special"},
    {"special-room-treatment"},
    {"internal"},
    {"internal-inhouse"},
    {"internal-posteditems", true},
    {"internal-orders"},
};

/// By the number of the TTargetKind.
constexpr const char* TargetKindNames[] = {"taa", "payment", "cashRegister", "price", "article"};

/// By the number of the TRemoteState.
constexpr const char* DeviceStateNames[] = {"deactivated", "waiting for nVia", "setup (pending)",
                                            "setup",       "constructed",      "running"};

std::vector<THandlerList::THandlerPtr> GetActiveHandlers(TAdminContext& instance) {
    if (!instance.IsActive())
        return {};
    return instance.GetDispatcher().GetHandlers().GetHandlers();
}

TInterfaceState GetInterfaceState(const TAdminContext& instance) {
    if (instance.IsStopped())
        return TInterfaceState::Stopped;
    return instance.IsActive() ? TInterfaceState::Active : TInterfaceState::Inactive;
}

Json::Value DescribeHandler(const TCommunicationHandler& handler) {
    Json::Value entry;
    entry["id"] = handler.GetDeviceNumber();
    if (!handler.GetDevice())
        return entry;

    const TRemoteDeviceInfo device = handler.GetDevice()->GetInfo();
    if (device.Error != 0)
        entry["error"] = device.Error;
    entry["state"] = DeviceStateNames[static_cast<size_t>(device.State)];
    if (device.State == TRemoteState::Activated && device.Type != TDeviceType::FileHandler)
        entry["peers"] = static_cast<Json::UInt>(device.RemoteHandles.size());
    return entry;
}

Json::Value::Int64 SecondsSince(platform::TClock::time_point since) {
    return std::max<Json::Value::Int64>(
        0, std::chrono::duration_cast<std::chrono::seconds>(platform::TClock::now() - since).count());
}

/// Where the PMS is and, while it cannot be reached, since when and why.
Json::Value DescribePms(const TVantorCommunication& pms) {
    Json::Value described(Json::objectValue);
    if (const TVantorEndpoint server = pms.GetComServer(); !server.Host.empty())
        described["address"] = Concat(server.Host, ':', server.Port);
    if (const auto trouble = pms.GetTrouble()) {
        described["lostFor"] = SecondsSince(trouble->Since);
        described["reached"] = trouble->WasReached;
        if (!trouble->Failure.empty())
            described["failure"] = trouble->Failure;
    }
    return described;
}

/// The posting targets whose postings wait until a setting changes. An id of 0 stands for the whole kind.
Json::Value DescribeBlockedPostings(TDispatcher& dispatcher) {
    Json::Value blocked(Json::arrayValue);
    for (const auto& [kind, id] : dispatcher.GetBlockedPostings().ListBlockedPostings()) {
        if (id == 0)
            continue;
        Json::Value& target = blocked.append(Json::objectValue);
        target["kind"] = TargetKindNames[static_cast<size_t>(kind)];
        target["id"] = id;
    }
    return blocked;
}

Json::Value DescribeSupported(bool hasPostings) {
    Json::Value supported;
    for (const TDeviceType type : {TDeviceType::FileHandler, TDeviceType::SocketServer})
        supported["deviceType"].append(static_cast<int>(type));

    Json::Value& feature = supported["feature"];
    feature["asw"] = true;
    feature["ppl"] = 3;
    feature["cil"] = 0;
    feature["eft"] = 0;
    feature["special1"]["label"] = "Profile Posting";
    for (const char* missing : {"roomStatus", "guestMessages", "wakeupCalls", "billPreview", "forecast", "special2"})
        feature[missing] = false;

    supported["help"] = Json::arrayValue;
    if (hasPostings) {
        for (const char* topic : {"ppl", "gtex"})
            supported["help"].append(topic);
    }
    supported["nvia"] = "1.607.19.17.00";
    return supported;
}

}  // namespace

bool HasDeviceError(TAdminContext& instance) {
    return std::ranges::any_of(GetActiveHandlers(instance), [](const auto& handler) {
        return handler->GetDevice() && handler->GetDevice()->GetInfo().Error != 0;
    });
}

void TDashboard::cbSetupSession(TGUICall& call) {
    call.Session.Token = NewSecret();
    call.Session.Peer = NewSecret();
    AddMeta(call.Json);
    AddAccount(call.Json, call.Session);
    AddInterfaceState(call.Json);
    AddMenu(call.Json);
    AddWarnings(call.Json);
}

void TDashboard::AddMeta(Json::Value& answer) const {
    TAdminContext& instance = Gui.Instance;
    Json::Value& meta = answer["meta"];
    meta["name"] = instance.GetName();
    meta["label"] = instance.GetLabel();
    meta["version"] = Concat(ProgramVersion, '.', GetBuildNumber());
    meta["stationID"] = instance.GetConfig().GetValue<xstring>("System", "StationNumber",
                                                               std::to_string(instance.GetDefaultStationNumber()));
    if (instance.GetGeneric().IsMultiClient())
        meta["hotel"] = "Lorn";
    meta["logFile"] = instance.GetLog().GetLogFileName();
    if (IsUpdatePending())
        meta["update"] = true;
    meta["path"] = GetProgramDirectory();
    meta["feature"] = instance.GetFeatures().Pack();
    // The two addresses that a hosts file gives the machine's own name.
    for (const std::string& address : ResolveHost("", TAddressFamily::IPv4)) {
        if (address != "127.0.0.1" && address != "127.0.1.1")
            meta["host"].append(address);
    }
    meta["supported"] = DescribeSupported(instance.GetPosPosting() != nullptr);
}

void TDashboard::AddAccount(Json::Value& answer, const TGUISessionInfo& session) const {
    const TGUIAccount& user = session.Account;
    Json::Value& account = answer["account"];
    account["name"] = user.GetDisplayName();
    account["description"] = "";
    if (user.IsDayAccount)
        account["dayAccount"] = true;
    else if (const auto customer = Accounts.GetWebUser())
        account["customerAccount"] = customer->Name;
    account["admin"] = user.IsAdmin();
    if (user.IsDeveloper())
        account["developer"] = true;
    account["autoLogout"] = user.IsDeveloper() ? 0 : AutoLogoutMilliseconds;
    account["session"] = ToText(session.Id);
    account["token"] = std::to_string(session.Token);
    account["peer"] = std::to_string(session.Peer);
    Pages.AddPeers(account, session);
}

void TDashboard::AddInterfaceState(Json::Value& answer) const {
    TAdminContext& instance = Gui.Instance;
    const bool linked = IsConnectorLinked(instance);
    const TVantorCommunication& pms = instance.GetVantor();

    Json::Value state;
    state["interface"] = static_cast<int>(GetInterfaceState(instance));
    state["nvia"] = linked;
    state["comserver"] = pms.IsConnected(AllClients);
    if (pms.GetFunctionServer().IsConfigured())
        state["functionserver"] = pms.IsConnected(FunctionServerClient);
    state["pms"] = DescribePms(pms);
    for (const auto& [subject, text] : instance.GetDispatcher().GetReceiptTroubles().List()) {
        Json::Value& trouble = state["troubles"].append(Json::objectValue);
        trouble["subject"] = TReceiptTroubles::NameOf(subject);
        trouble["text"] = text;
    }
    if (instance.IsActive()) {
        TDispatcher& dispatcher = instance.GetDispatcher();
        if (Json::Value blocked = DescribeBlockedPostings(dispatcher); !blocked.empty())
            state["blocked"] = std::move(blocked);
        // One that cannot be read is left out; the store reports the failure as it reads its queues.
        if (const auto queued = dispatcher.GetMessageStore().GetOldestWaitingTime(); queued && *queued)
            state["oldestWaits"] =
                std::max<Json::Value::Int64>(0, (xtime::Now().Raw() - (*queued)->Raw()) / xtime::UnitsPerSecond);
    }
    answer["state"] = std::move(state);

    answer.removeMember("nvia");
    if (const xstring version = instance.GetGeneric().GetConnectorVersion(LocalConnector); linked && !version.empty())
        answer["nvia"]["version"] = version;
}

void TDashboard::AddHandlerStates(Json::Value& answer) const {
    answer.removeMember("data");
    for (const auto& handler : GetActiveHandlers(Gui.Instance))
        answer["data"].append(DescribeHandler(*handler));
}

void TDashboard::AddMenu(Json::Value& answer) const {
    const TPosPosting* postings = Gui.Instance.GetPosPosting();
    Json::Value& config = answer["config"];
    for (const TMenuEntry& entry : Menu) {
        if (postings || !entry.NeedsPostings)
            config["menu"].append(entry.Key);
    }
    if (postings)
        config["init"]["cashRegister"] = postings->GetSettings().CashRegistersFromOutlets ? "outlet" : "user";
}

void TDashboard::AddWarnings(Json::Value& answer) const {
    if (HasDeviceError(Gui.Instance))
        answer["warning"]["device"] = true;
}

}  // namespace orvan
