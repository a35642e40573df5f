/*
 * Serves the settings form and stores what the page sends back: interface settings, one device's
 * configuration, or the feature set. Interface settings are first checked as a whole against their
 * descriptors, then written in one transaction, which also yields the union of their groups; that
 * mask is translated into the triggers that make running parts read the new values. Each handler
 * parses the request, stores, and only then audits, notifies the other pages and sets off
 * triggers, so a failed write has none of these effects. The form must have been served before
 * interface settings can be posted.
 */
#include "gui/settings/settings.h"

#include <algorithm>
#include <charconv>

#include "base/json/json.h"
#include "base/scheduler/scheduler.h"
#include "base/text/xstream.h"
#include "console/admin_context.h"
#include "db/feature_store.h"
#include "db/sql_config.h"
#include "db/sql_generic.h"
#include "engine/pms/vantor_communication.h"
#include "gui/gui_handler.h"
#include "gui/settings/descriptors.h"
#include "platform/terminal.h"

namespace orvan {
namespace {

using enum TSettingGroup::TBit;

/// A restart reads every setting again.
constexpr uint32_t RestartGroups = Station | ConnectorLink | Dispatcher;

// Ties one group to the action that makes its settings take effect when no restart is due.
struct TGroupTrigger {
    uint32_t Group;
    TTrigger Trigger;
    uint32_t CoveredBy = 0;  ///< The groups whose trigger takes the place of this one.
};

// Triggers are issued in the order of these rows. Database with Postings gives ReconnectDatabase
// alone, since Database covers Postings. Passive and ConsolePort have no row and set off nothing.
constexpr TGroupTrigger GroupTriggers[] = {
    {Database, TTrigger::ReconnectDatabase},
    {CallCharges, TTrigger::ReloadCallCharges, Database},
    {Postings, TTrigger::ReloadPostingSettings, Database | CallCharges},
    {PmsLink, TTrigger::Relogin},
    {WebAccess, TTrigger::RestartWebServer},
    {FileLogging, TTrigger::ApplyFileLogging},
    {Options, TTrigger::ReloadOptions},
    {Worker, TTrigger::WakeBackgroundWorker},
    {Encodings, TTrigger::ReloadDispatcherConfig},
};

/// Nothing for an array or an object.
std::optional<std::string> ToSettingText(const Json::Value& value) {
    if (value.isArray() || value.isObject())
        return std::nullopt;
    // Switches are stored as "1" and "0", the same form in which FindUnfitness accepts them as
    // numbers.
    if (value.isBool())
        return value.asBool() ? "1" : "0";
    // The type is compared because JsonCpp's isDouble is true for integers as well. A real number
    // is written without trailing zeros: 12.50 becomes "12.5".
    if (value.type() != Json::realValue)
        return JsonText(value);
    std::string text;
    AppendFormat(text, "%g", value.asDouble());
    return text;
}

/// A whole number as the page takes it: a JSON integer, or a text of digits with a sign where one may be.
std::optional<int64_t> ReadWholeNumber(const Json::Value& value) {
    // JsonCpp's isInt64 also accepts a real number without a fraction, such as 5.0. The type test
    // turns that away.
    if (value.isInt64() && value.type() != Json::realValue)
        return value.asInt64();
    if (!value.isString())
        return std::nullopt;
    const std::string text = value.asString();
    constexpr size_t MaxDigits = 18;  // that many always fit
    // Counts everything after a leading minus, so "-" alone gives 0 and is refused. An int64_t
    // reaches 19 digits, but not all of them fit.
    const size_t digits = text.size() - (text.starts_with('-') ? 1 : 0);
    int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars stops at the first character that is no digit: for "12a" it reads 12, and the
    // comparison of `end` with the end of the text refuses it.
    if (digits == 0 || digits > MaxDigits || error != std::errc() || end != text.data() + text.size() ||
        text.starts_with('+'))
        return std::nullopt;
    return number;
}

bool IsDecimal(const Json::Value& value) {
    if (value.isNumeric() && !value.isBool())
        return value.asDouble() >= 0;
    if (!value.isString())
        return false;
    // Digits, and perhaps a point with more digits.
    const std::string text = value.asString();
    // Without a point this is npos, and the first part below is the whole text. "3" and "3.25"
    // pass; ".5", "3.", "-1" and "1.2.3" do not, as each part needs at least one digit and nothing
    // else.
    const size_t point = text.find('.');
    const auto allDigits = [](std::string_view part) {
        return !part.empty() && std::ranges::all_of(part, [](char ch) { return ch >= '0' && ch <= '9'; });
    };
    return allDigits(std::string_view(text).substr(0, point)) &&
           (point == std::string::npos || allDigits(std::string_view(text).substr(point + 1)));
}

/// Why the page would refuse the value of this setting; empty when it fits.
std::string FindUnfitness(const TConfigFieldMeta& meta, const Json::Value& value) {
    constexpr int64_t LargestNumber = 2147483647;
    if (value.isArray() || value.isObject())
        return "not a value";
    // An empty value clears the setting. That is allowed unless the field is required, and range
    // and kind are not looked at.
    const bool empty = value.isNull() || (value.isString() && value.asString().empty());
    if (empty)
        return meta.Input.Required ? "fill in this field" : "";
    switch (meta.Kind) {
    case TFieldKind::Number: {
        const auto [min, max] = meta.Input.Range;
        // Equal bounds mean no range, and then 0 to 2147483647 applies. With {21, 65535}, 20 is
        // refused and 21 accepted.
        const int64_t low = min != max ? min : 0;
        const int64_t high = min != max ? max : LargestNumber;
        const auto number = ReadWholeNumber(value);
        if (!number)
            return "enter a whole number";
        if (*number < low || *number > high)
            return Concat("enter a number from ", low, " to ", high);
        return "";
    }
    case TFieldKind::Decimal:
    case TFieldKind::Money:
        return IsDecimal(value) ? "" : "enter a number";
    case TFieldKind::Switch:
        // -1 stands for a value that is no whole number, so it fails both comparisons. true, 0 and
        // "1" pass.
        return value.isBool() || ReadWholeNumber(value).value_or(-1) == 0 || ReadWholeNumber(value).value_or(-1) == 1
                   ? ""
                   : "a switch is on or off";
    case TFieldKind::Choice:
    case TFieldKind::Radio:
        return !meta.Input.NumericOptions || ReadWholeNumber(value) ? "" : "choose one of the options";
    case TFieldKind::Text:
    case TFieldKind::Password:
        return "";
    }
    return "";
}

}  // namespace

std::vector<TTrigger> GetSettingTriggers(uint32_t groups) {
    // One restart replaces all single triggers. Station | PmsLink gives just Restart; with
    // Database added it is RestartWithDatabase.
    if (groups & RestartGroups)
        return {groups & Database ? TTrigger::RestartWithDatabase : TTrigger::Restart};
    std::vector<TTrigger> triggers;
    for (const TGroupTrigger& entry : GroupTriggers) {
        // A covered group is left out if one of the covering groups has changed too: CallCharges
        // with Postings gives ReloadCallCharges alone.
        if ((groups & entry.Group) && !(groups & entry.CoveredBy))
            triggers.push_back(entry.Trigger);
    }
    return triggers;
}

TFormScope TGUISettings::GetScope(const TGUIAccount& account) const {
    return {.Admin = account.IsAdmin(),
            .Developer = account.HasDeveloperAccess(),
            .FunctionServer = Gui.Instance.IsFunctionServerDebug(),
            .Postings = Gui.Instance.GetPosPosting() != nullptr,
            .DefaultStationNumber = static_cast<uint32_t>(Gui.Instance.GetDefaultStationNumber())};
}

void TGUISettings::GetInterfaceConfig(TGUICall& call) {
    call.Json = MakeSuccess();
    const TFormScope scope = GetScope(call.Session.Account);
    call.Json["meta"].append(BuildSettingsForm(Gui.Instance.GetConfig(), scope));
    call.Json["exchange"] = BuildExchangeFields(Gui.Instance.GetConfig(), scope);
    // Set once the form has been built, and from then on PostInterfaceConfig accepts data. The
    // flag belongs to this object, not to a session.
    FormServed = true;
}

void TGUISettings::PostInterfaceConfig(TGUICall& call) {
    // A body that does not parse becomes an empty object and is then refused for its lack of
    // "data".
    Json::Value request = GetJson(*call.Request).value_or(Json::objectValue);
    const Json::Value& data = JsonMember(request, "data");
    // "data" has to be present, but may be null, which counts as an empty list of changes.
    if (!request.isMember("data") || !(data.isArray() || data.isNull()))
        return SetResult(call.Json, TGUIResult::InvalidData);
    if (!FormServed)
        return SetResult(call.Json, TGUIResult::InternalError);
    // The keys follow from the rights of the calling account. The check and the write use the same
    // map, so they agree on which fields are known.
    const TMetaKeys metaKeys = GetMetaKeys(GetScope(call.Session.Account));
    // All or nothing, as the page sends them: one unfit value would leave the others stored without it.
    if (const std::string unfit = FindUnfitSetting(data, metaKeys); !unfit.empty())
        return SetResult(call.Json, TGUIResult::InvalidData, unfit);
    const auto groups = UpdateKIvSettings(data, metaKeys);
    // Tests whether there is a mask, not its value: a mask of 0 is a success without triggers.
    if (!groups)
        return SetResult(call.Json, TGUIResult::DbFailed);

    Gui.Audit("update interface settings", call.Session);
    Gui.NotifyPeers(request, call.Session);
    // Comes after the commit, so that whatever reads its settings again finds the new values.
    ApplySettingTriggers(*groups);
    call.Json = MakeSuccess();
}

std::string TGUISettings::FindUnfitSetting(const Json::Value& data, const TMetaKeys& metaKeys) {
    for (const Json::Value& element : data) {
        // An element is an object whose first member counts, such as {"ComServer-Port": 4000}: its
        // name is the id, its value the new value. Anything else gives an empty id.
        const std::string id = element.isObject() && !element.empty() ? element.begin().name() : std::string();
        const auto found = metaKeys.find(xstring(id).ReplaceAll("-", "."));
        // An unknown id does not refuse the request. UpdateKIvSettings skips it as well, with a
        // line on standard error.
        if (found == metaKeys.end())
            continue;
        if (const std::string unfitness = FindUnfitness(*found->second, element[id]); !unfitness.empty())
            return Concat("field '", id, "' (", found->second->Label, "): ", unfitness);
    }
    return {};
}

std::optional<uint32_t> TGUISettings::UpdateKIvSettings(const Json::Value& data, const TMetaKeys& metaKeys) {
    TSQLConfig& config = Gui.Instance.GetConfig();
    auto transaction = config.BeginTransaction();
    uint32_t groups = 0;
    for (const Json::Value& element : data) {
        const std::string id = element.isObject() && !element.empty() ? element.begin().name() : std::string();
        const xstring key = xstring(id).ReplaceAll("-", ".");
        const auto found = metaKeys.find(key);
        if (found == metaKeys.end()) {
            platform::PrintErrorLine(Concat("UpdateKIvSettings field '", key, "' not found"));
            continue;
        }
        const TConfigFieldMeta& meta = *found->second;
        // The groups count for every known field sent, even if its value is the one already
        // stored.
        groups |= meta.Groups;
        // A write that fails dooms the transaction.
        if (const auto text = ToSettingText(element[id]))
            config.SetValue(meta.GetSection(), meta.GetName(), *text);
        else
            platform::PrintErrorLine("UpdateKIvSettings unknown data type");
    }
    // The mask is returned only when the commit succeeds, so no trigger runs for values that were
    // not stored.
    return transaction.Commit() ? std::optional(groups) : std::nullopt;
}

void TGUISettings::ApplySettingTriggers(uint32_t groups) {
    // Both groups lead to a restart, so the mark for the next start is set before the trigger
    // below. If both have changed, dropping the link takes precedence over rechecking it.
    if (groups & Station)
        Gui.Instance.DropConnectorLinkAtNextStart();
    else if (groups & ConnectorLink)
        Gui.Instance.RecheckConnectorLinkAtNextStart();
    for (const TTrigger trigger : GetSettingTriggers(groups))
        Gui.Instance.TriggerFunction(trigger);
}

void TGUISettings::PostDeviceConfig(TGUICall& call) {
    Json::Value request = GetJson(*call.Request).value_or(Json::objectValue);
    const Json::Value& devices = JsonMember(request, "device");
    if (!devices.isArray() || devices.empty())
        return SetResult(call.Json, TGUIResult::InvalidData);

    // One device is handled per request; further entries in the array are not stored.
    const Json::Value& device = devices[0];
    const uint32_t id = JsonUInt(device, "DeviceId").value_or(0);
    const Json::Value& config = JsonMember(device, "Config");
    if (id == 0 || !config.isObject()) {
        // The answer returns the request with the error added, so the copy must come before
        // SetResult.
        call.Json = request;
        return SetResult(call.Json, TGUIResult::InvalidData,
                         id == 0 ? "DeviceId missing or zero" : "Config object missing");
    }
    const Json::Value& connector = JsonMember(device, "nVia");
    // "nVia" is optional: anything but an object is passed on as null.
    if (!Gui.Instance.GetGeneric().WriteDeviceConfig(id, JsonString(device, "DeviceName").value_or(""), config,
                                                     connector.isObject() ? connector : Json::Value()))
        return SetResult(call.Json, TGUIResult::DbFailed, "set device config failed");

    Gui.Audit("update device settings", call.Session);
    Gui.NotifyPeers(request, call.Session);
    Gui.Instance.TriggerFunction(TTrigger::DevicesChanged);
    call.Json = MakeSuccess();
}

void TGUISettings::PostInterfaceFeature(TGUICall& call) {
    Json::Value request = GetJson(*call.Request).value_or(Json::objectValue);
    const auto packed = JsonUInt(request, "feature");
    if (!packed)
        return SetResult(call.Json, TGUIResult::InvalidData);

    // An unchanged set is neither stored nor announced, yet the other pages are notified and the
    // answer is a success.
    if (const TFeatureSet features = TFeatureSet::Unpack(*packed); features != Gui.Instance.GetFeatures()) {
        if (!StoreFeatures(Gui.Instance.GetConfig(), features))
            return SetResult(call.Json, TGUIResult::DbFailed);
        Gui.Audit("update interface features", call.Session);
        // The stored features are loaded before the trigger and the new PMS login, which both
        // follow from them.
        Gui.Instance.ReloadFeatures();
        Gui.Instance.TriggerFunction(TTrigger::ApplyFeatures);
        AnnounceFeaturesToPms();
    }
    Gui.NotifyPeers(request, call.Session);
    call.Json = MakeSuccess();
}

// The PMS learns the features from the login, and a restart brings one anyway.
void TGUISettings::AnnounceFeaturesToPms() {
    constexpr auto RestartHorizon = 15s;
    constexpr auto LoginDelay = 3s;
    TScheduler& scheduler = Gui.Instance.GetScheduler();
    // With a restart due within 15 seconds, a login of its own would be redundant.
    if (scheduler.IsTaskDueWithin(RestartTask, RestartHorizon))
        return;
    TVantorCommunication& pms = Gui.Instance.GetVantor();
    pms.ResetLogins();
    // Replace keeps one pending login: a second change within the 3 seconds starts the delay anew.
    // The task holds a reference, so the communication object must outlive it.
    scheduler.AddTask([&pms] { pms.Login(); }, LoginDelay, TVantorCommunication::LoginTask, TTaskFlags::Replace);
}

}  // namespace orvan
