#include "gui/commands.h"

#include <algorithm>

#include "base/files/files.h"
#include "base/json/json.h"
#include "base/text/xstream.h"
#include "console/admin_context.h"
#include "db/sql_config.h"
#include "db/sql_pos.h"
#include "engine/dispatch/dispatcher.h"
#include "engine/installation.h"
#include "gui/files/analysis_pack.h"
#include "gui/gui_handler.h"
#include "platform/terminal.h"
#include "postings/call_calculation.h"
#include "postings/pos_posting.h"

namespace orvan {
namespace {

enum class TCommand { CreateSwitches = 2000, Snapshot = 2001, Test = 2002, ExportCallCharges = 2003 };

struct TExportedTable {
    std::string_view Table;
    std::string_view Where{};
};

constexpr TExportedTable CallChargeTables[] = {
    {"CallCalculation.Filters"},  {"CallCalculation.TimeZones"}, {"CallCalculation.DistanceZones"},
    {"CallCalculation.Pricings"}, {"CallCalculation.Charges"},   {TSQLConfig::Table, "WHERE Section='PbxPosting'"},
};

bool HasMembers(const Json::Value& message, std::initializer_list<const char*> names) {
    return std::ranges::all_of(names, [&](const char* name) { return message.isMember(name); });
}

int Number(const Json::Value& message, std::string_view name) {
    return JsonInt(message, name).value_or(0);
}

void RefuseUnknown(Json::Value& message) {
    platform::PrintErrorLine(WithoutSecrets(message));
    SetResult(message, TGUIResult::InvalidResource);
}

void Succeed(Json::Value& message, Json::Value data) {
    message["data"] = std::move(data);
    message["success"] = true;
}

/// A mapping that cannot be read is no answer that nothing is mapped.
void SucceedWithMapping(Json::Value& message, const SQLite::TRead<int>& mapped) {
    if (!mapped)
        return SetResult(message, TGUIResult::InternalError,
                         Concat("The mappings could not be read: ", mapped.Status().Error));
    Succeed(message, *mapped);
}

std::shared_ptr<const TSQLPOS> GetPosTables(TInstanceContext& instance) {
    const TPosPosting* postings = instance.GetPosPosting();
    return postings ? postings->GetTables() : nullptr;
}

}  // namespace

void TGUICommands::RunCommand(TGUICall& call) {
    switch (static_cast<TCommand>(Number(call.Json, "cmd"))) {
    case TCommand::CreateSwitches:
        return CreateSwitches(call);
    case TCommand::Snapshot:
        return RequestSnapshot(Gui, call);
    case TCommand::Test:
        return RunTest(call.Json);
    case TCommand::ExportCallCharges:
        return ExportCallCharges(call.Json);
    default:
        return RefuseUnknown(call.Json);
    }
}

/// The trigger that it pulls is refused to the pages of other accounts, and so is the command.
void TGUICommands::CreateSwitches(TGUICall& call) {
    Json::Value& message = call.Json;
    if (!call.Session.Account.IsAdmin()) {
        Gui.Audit(Concat("refused command ", static_cast<int>(TCommand::CreateSwitches), ", which needs an admin"),
                  call.Session);
        message["success"] = false;
        message["note"] = "unauthorized use";
        return;
    }
    // The hint is about the interface: one that is active while its dispatcher is not ready is not said to be off.
    if (!Gui.Instance.GetDispatcher().IsInitialized())
        return SetResult(message, TGUIResult::NotSupported, Gui.Instance.IsActive() ? "" : "Interface not activated");
    Gui.Instance.TriggerFunction(TTrigger::CreateSwitches);
    message["success"] = true;
}

void TGUICommands::RunTest(Json::Value& message) {
    if (HasMembers(message, {"pg", "ol", "sf", "tx"}))
        TestProductGroup(message);
    else if (HasMembers(message, {"pm", "ol", "sp"}))
        TestPayment(message);
    else if (HasMembers(message, {"dn", "dr"}) && JsonString(message, "dt"))
        TestCallCharge(message);
    else
        RefuseUnknown(message);
}

void TGUICommands::TestProductGroup(Json::Value& message) {
    const auto tables = GetPosTables(Gui.Instance);
    if (!tables)
        return RefuseUnknown(message);
    SucceedWithMapping(message, tables->FindProductGroupMapping(Number(message, "pg"), Number(message, "tx"),
                                                                Number(message, "ol"), Number(message, "sf")));
}

void TGUICommands::TestPayment(Json::Value& message) {
    const auto tables = GetPosTables(Gui.Instance);
    if (!tables)
        return SetResult(message, TGUIResult::NotSupported);
    SucceedWithMapping(message,
                       tables->FindPaymentMapping(Number(message, "pm"), Number(message, "sp"), Number(message, "ol")));
}

void TGUICommands::TestCallCharge(Json::Value& message) {
    const auto calculation = Gui.Instance.GetCallCalculation();
    if (!calculation)
        return SetResult(message, TGUIResult::NotSupported, "Callcalculation not activated");

    xtime start;
    start.TryParse(JsonText(message, "dt"), "YYYY-MM-DD hh:mm");
    const TCallCharge call =
        calculation->CalculateCharge(Number(message, "ln"), JsonText(message, "dn"), start,
                                     ReadNumberIfAny<uint32_t>(JsonText(message, "dr")).value_or(0));
    message["timeZone"] = call.TimeZone;
    message["distanceZone"] = call.DistanceZone;
    message["time"] = start.Format("%Y-%m-%d %H:%M");
    if (call.UnreadableTables)
        return SetResult(message, TGUIResult::InternalError,
                         Concat("The call tariffs could not be read: ", *call.UnreadableTables));
    if (call.UnreadableCharge)
        return SetResult(message, TGUIResult::InvalidData,
                         Concat("The charge '", *call.UnreadableCharge, "' cannot be read as an amount"));
    Succeed(message, call.Charge.IsZero() ? "0.00" : call.Charge.Format());
}

void TGUICommands::ExportCallCharges(Json::Value& message) {
    if (!Gui.Instance.GetCallCalculation())
        return SetResult(message, TGUIResult::NotSupported);

    CreateDirectory(GetCachePath());
    const std::string file = GetCachePath() + "cc.import";
    bool append = false;
    for (const auto& [table, where] : CallChargeTables) {
        if (!Gui.Instance.GetDatabase().DumpTable(table, file, where, std::exchange(append, true)))
            return SetResult(message, TGUIResult::InternalError);
    }
    message["file"] = file;
    message["name"] = "cc.export";
    message["success"] = true;
}

}  // namespace orvan
