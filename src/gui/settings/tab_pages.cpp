#include "gui/settings/tab_pages.h"

#include <vector>

#include "base/text/xstream.h"
#include "gui/settings/descriptors.h"
#include "gui/settings/form.h"

namespace orvan {
namespace {

/// A field, a label or a spacer in one cell of a tab page.
struct TItem {
    uint16_t Cell;
    const TConfigFieldMeta* Setting = nullptr;
    TSettingDefault Default = {};
    Json::Value Extras = {};      ///< Further members of a field.
    std::string_view Label = {};  ///< Without it and a setting, the item is a spacer.
    bool Shown = true;

    TItem If(bool condition) && {
        Shown = condition;
        return std::move(*this);
    }

    TItem With(const char* member, Json::Value value) && {
        Extras[member] = std::move(value);
        return std::move(*this);
    }

    /// The fields of these ids can be edited only while this switch is on.
    TItem Enables(std::string_view ids) && {
        Extras["attr"].append(CreateAttr("data-x-enable", ids));
        return std::move(*this);
    }

    TItem Matching(const std::string& pattern) && {
        return std::move(*this).With("pattern", pattern).With("errorText", pattern);
    }

    /// Every "$" of the text must be followed by one of these codes.
    TItem Macros(const char* codes) && {
        return std::move(*this)
            .With("pattern", Concat(R"(^(\$(?=()", codes, R"())|[^\$])*$)"))
            .With("errorText", codes);
    }
};

struct TTabPage {
    const char* Label;
    const char* Help;  ///< An anchor in the manual, or null.
    uint16_t Cells;
    std::vector<TItem> Items;
};

TItem Field(uint16_t cell, std::string_view key, TSettingDefault fallback) {
    return {.Cell = cell, .Setting = &GetSettingDescriptor(key), .Default = fallback};
}

TItem Label(uint16_t cell, std::string_view label) {
    return {.Cell = cell, .Label = label};
}

TItem Spacer(uint16_t cell) {
    return {.Cell = cell};
}

/// "0", a port from 1000, or two of them around a "-".
std::string PortRangePattern() {
    constexpr std::string_view Port =
        "[1-9][0-9]{3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5]";
    return Concat("^(0|(", Port, ")|(", Port, ")-(", Port, "))$");
}

// clang-format off
TTabPage BuildGeneralTab(const TFormScope& scope) {
    return {"General", nullptr, 3, {
        Label(1, "ComServer"),
        Field(1, "ComServer.IP", "127.0.0.1"),
        Field(1, "ComServer.Port", uint16_t{90}),
        Field(1, "System.StationNumber", scope.DefaultStationNumber),
        Label(2, "nVia"),
        Field(2, "Communicator.IP", "127.0.0.1"),
        Field(2, "Communicator.Port", uint16_t{6654}),
        Label(1, "Function Server").If(scope.FunctionServer),
        Field(1, "FunctionServer.Enabled", true).If(scope.FunctionServer)
            .Enables("FunctionServer-IP FunctionServer-Port FunctionServer-InhouseInquiry"),
        Field(1, "FunctionServer.IP", "").If(scope.FunctionServer),
        Field(1, "FunctionServer.Port", uint16_t{90}).If(scope.FunctionServer),
        Label(3, "Encoding"),
        Field(3, "Config.VantorCharacterEncoding", "CP1252"),
        Field(3, "Config.SystemCharacterEncoding", "CP1252"),
    }};
}

TTabPage BuildAdvanceTab(const TFormScope& scope) {
    return {"Advance", "toc#advance", 3, {
        Label(1, "General"),
        Field(1, "System.StationFakeIP", ""),
        Field(1, "Config.ProcessingStation", 0u),
        Field(1, "FunctionServer.InhouseInquiry", false).If(scope.FunctionServer),
        Field(1, "Config.ChargeShortestStay", false),
        Label(2, "Settings"),
        Field(2, "Config.TemplateGuestName", "$AD $FN $LN").Macros("LN|FN|RM|AD|CN|GN"),
        Field(1, "Config.VoucherReopen", false),
        Field(1, "Config.WildcardSearch", true).If(scope.Developer),
    }};
}

TTabPage BuildPosTab() {
    return {"PoS", "toc#pos", 3, {
        Label(1, "General"),
        Field(1, "PosPosting.CashRegistersFromOutlets", 0u),
        Field(1, "PosPosting.PaymentExchangeTAA", 0u),
        Field(1, "PosPosting.LocalAmount", false),
        Label(2, "Gratuities"),
        Field(2, "PosPosting.GratuitiesProductGroup", 99u),
        Field(2, "PosPosting.GratuitiesAsTAAAlsoInPPL3", 0u),
        Field(2, "PosPosting.GratuitiesExcludeFromPackage", false),
        Label(3, "Expenses"),
        Field(3, "PosPosting.ExpensesProductGroup", 99u),
        Field(3, "PosPosting.ExpensesAsTAAAlsoInPPL3", 0u),
        Field(3, "PosPosting.ExpensesExcludeFromPackage", false),
        Spacer(3),
        Field(3, "PosPosting.PosCashPayment", 1u),
    }};
}

TTabPage BuildPosTextsTab() {
    constexpr const char* Simple =  "RM|UN|UD|OL|OD|WP|DT|TM|TB|CK|IN|UN|PT|SF|SD";
    constexpr const char* Charge =  "RM|UN|UD|OL|OD|PG|TX|WP|DT|TM|TB|CK|IN|UN|PT|SF|SD|QU";
    constexpr const char* Package = "RM|UN|UD|OL|OD|DT|TM|TB|CK|IN|UN|PT|SF|SD";
    constexpr const char* Payment = "RM|UN|UD|OL|OD|PM|SP|WP|DT|TM|TB|CK|IN|UN|SF|SD|PT";
    constexpr const char* ByReceipt = "$OD lt. Beleg Nr.: $IN";
    return {"PoS Texts", "toc#text", 2, {
        Field(1, "PosPosting.TemplateMainText", "").Macros(Simple),
        Field(1, "PosPosting.TemplateAdditionalText", "").Macros(Simple),
        Field(1, "PosPosting.TemplateChargesMainText", "").Macros(Charge),
        Field(1, "PosPosting.TemplateChargesAdditionalText", "IN $IN, PG $PG").Macros(Charge),
        Field(1, "PosPosting.TemplateTransferPackageText", ByReceipt).Macros(Package),
        Field(1, "PosPosting.TemplateNonTransferPackageText", ByReceipt).Macros(Package),
        Field(1, "PosPosting.TemplateDebterText", ByReceipt).Macros(Package),
        Field(2, "PosPosting.TemplatePaymentsMainText", "").Macros(Payment),
        Field(2, "PosPosting.TemplatePaymentsAdditionalText", "IN $IN, PM $PM").Macros(Payment),
    }};
}

TTabPage BuildServiceTab(const TFormScope& scope) {
    return {"Service", nullptr, 3, {
        Label(1, "Logging"),
        Field(1, "System.FileLogging", true)
            .Enables("Config-LogOutgoingData Config-LogUnknownPackets Config-LogDebug Config-LogReceivedRawBytes"),
        Field(1, "Config.LogOutgoingData", false),
        Label(1, "Backup"),
        Field(1, "System.DailyBackup", true),
        Field(1, "System.KeepBackupDays", 180u),
        Field(1, "PosPosting.PostedItemsReviewDays", 7u).If(scope.Postings),
    }};
}

TTabPage BuildInternal1Tab(const TFormScope& scope) {
    return {"Internal 1", nullptr, 3, {
        Label(1, "Database"),
        Field(1, "Debug.SQLSyncMode", 2u),
        Field(1, "Debug.SQLJournalMode", 5u),
        Field(1, "Debug.SQLBusyTimeout", 250u),
        Label(1, "Background Worker"),
        Field(1, "System.MaxCpuLoad", 20u),
        Field(1, "System.ProbeInterval", 60u),
        Label(2, "Accessibility"),
        Field(2, "WebAccess.Port", 7755u),
        Field(2, "Debug.Port", -1).Matching(R"(^(-)?(\d+)$)"),
        Field(2, "System.StationPort", "").Matching(PortRangePattern()).With("mask", "[0-9-]"),
        Label(2, "Load Balancer").If(scope.Postings),
        Field(2, "LoadBalancer.PosPostings", 50u).If(scope.Postings),
        Field(2, "LoadBalancer.Enabled", false).If(scope.Postings).Enables("LoadBalancer-PosPostings"),
        Label(3, "Timings"),
        Field(3, "ComServer.Timeout", 5u),
        Field(3, "Communicator.Timeout", 5u),
        Field(3, "Communicator.Retry", 15u),
        Field(3, "Debug.StartDelay", 2u).If(scope.Developer),
    }};
}

TTabPage BuildInternal2Tab() {
    return {"Internal 2", nullptr, 3, {
        Field(1, "Debug.SQLInhouseCache", false),
        Field(1, "Debug.FunctionServer", false),
        Field(1, "Debug.SuppressErrMessage", false),
        Field(1, "Debug.ClientLocking", false),
        Field(1, "Config.AllowFlagSuppression", false),
        Field(1, "Config.ForcePolling", false),
    }};
}
// clang-format on

/// The exchange directory as the connector names it, the device whose directory it is and, for an admin, the local
/// one, in which an empty text is the program's: the program writes and deletes files there, and other accounts reach
/// nothing outside its folder.
std::vector<TItem> GetExchangeItems(const TFormScope& scope) {
    return {Field(1, "Config.RemoteDataPath", "c:/tmp/"), Field(1, "Config.ExchangeDevice", 0u),
            Field(1, "Config.LocalDataPath", "").If(scope.Admin)};
}

std::vector<TTabPage> GetShownPages(const TFormScope& scope) {
    std::vector<TTabPage> pages{BuildGeneralTab(scope), BuildAdvanceTab(scope)};
    if (scope.Postings)
        pages.insert(pages.end(), {BuildPosTab(), BuildPosTextsTab()});
    pages.push_back(BuildServiceTab(scope));
    if (scope.Admin)
        pages.insert(pages.end(), {BuildInternal1Tab(scope), BuildInternal2Tab()});
    for (TTabPage& page : pages)
        std::erase_if(page.Items, [](const TItem& item) { return !item.Shown; });
    return pages;
}

void AddField(Json::Value& row, const TSQLConfig& config, const TItem& item) {
    Json::Value& field = row["items"].append(CompileMeta(config, *item.Setting, item.Default));
    field["xrow"] = item.Cell;
    for (const std::string& member : item.Extras.getMemberNames())
        field[member] = item.Extras[member];
}

Json::Value CompileTab(const TSQLConfig& config, const TTabPage& page) {
    Json::Value tab;
    tab["label"] = page.Label;
    if (page.Help)
        tab["help"] = page.Help;
    Json::Value& row = tab["items"].append(CreateRow(page.Cells));
    for (const TItem& item : page.Items) {
        if (item.Setting)
            AddField(row, config, item);
        else if (item.Label.empty())
            AddSpacer(row, "margin-top-45", item.Cell);
        else
            AddLabel(row, item.Label, "kiv-label", item.Cell);
    }
    return tab;
}

}  // namespace

Json::Value BuildSettingsForm(const TSQLConfig& config, const TFormScope& scope) {
    Json::Value form;
    form["xtype"] = "tabs";
    form["css"] = Json::objectValue;
    form["id"] = "Kiv";
    for (const TTabPage& page : GetShownPages(scope))
        form["items"].append(CompileTab(config, page));
    return form;
}

Json::Value BuildExchangeFields(const TSQLConfig& config, const TFormScope& scope) {
    Json::Value fields(Json::arrayValue);
    for (const TItem& item : GetExchangeItems(scope)) {
        if (item.Shown)
            fields.append(CompileMeta(config, *item.Setting, item.Default));
    }
    return fields;
}

TMetaKeys GetMetaKeys(const TFormScope& scope) {
    TMetaKeys keys;
    for (const TItem& item : GetExchangeItems(scope)) {
        if (item.Shown)
            keys.emplace(item.Setting->Key, item.Setting);
    }
    for (const TTabPage& page : GetShownPages(scope)) {
        for (const TItem& item : page.Items) {
            if (item.Setting)
                keys.emplace(item.Setting->Key, item.Setting);
        }
    }
    return keys;
}

}  // namespace orvan
