/*
 * Holds the fixed table that describes each editable setting, and looks up a row by its key. The
 * form code draws an input element from a row's kind, range, hint and options; the code that saves
 * settings checks a sent value against the same row and collects its group bits to decide what
 * must be reloaded. The option lists are texts that the form code parses as JSON. The rows hold
 * views of these texts, so the lists must be defined before the table and live as long as it does.
 */
#include "gui/settings/descriptors.h"

#include <algorithm>
#include <string>

#include "base/exception.h"

namespace orvan {
namespace {

// A caption that begins with "! " marks a choice that puts the data at risk.
constexpr std::string_view CashRegisterSources = "[[0,'user'],[1,'outlet']]";
// Shared by the gratuities and the expenses setting, so a change here reaches both. The number is
// the setting's value and the text its caption; giving a number another meaning would reinterpret
// values already stored.
constexpr std::string_view LevelThreeUses =
    "[[0,'cash reduction'],[1,'charge only'],[2,'R-TAA on transfers'],[3,'R-TAA always']]";
// The order is that of the list, not of the numbers: the unmarked choice 2 comes first, then the
// marked 1 and 0.
constexpr std::string_view SyncModes = "[[2,'full'],[1,'! normal'],[0,'! off']]";
// Unmarked choices stand before the marked ones, so a position says nothing about the value: 'wal'
// is the third entry and has the value 5.
constexpr std::string_view JournalModes =
    "[[1,'delete'],[2,'truncate'],[5,'wal'],[3,'! persist'],[4,'! memory'],[6,'! off']]";
// The values are numbers and the captions are texts, although they look alike. As a Choice the
// setting offers these four steps, where a Number with a range would also let 20 through.
constexpr std::string_view ProbeIntervals = "[[15,'15'],[30,'30'],[45,'45'],[60,'60']]";

// The C library lacks a few of these; the dispatcher then logs that and falls back to another.
const std::string CodePages =
    "['ISO-8859-1'],['ISO-8859-2'],['ISO-8859-3'],['ISO-8859-4'],['ISO-8859-5'],['ISO-8859-7'],['ISO-8859-9'],"
    "['ISO-8859-10'],['ISO-8859-13'],['ISO-8859-14'],['ISO-8859-15'],['ISO-8859-16'],['CP1250'],['CP1251'],"
    "['CP1252'],['CP1253'],['CP1254'],['CP1257'],['CP850'],['CP866'],['CP1131'],['KOI8-R'],['KOI8-U'],"
    "['KOI8-RU'],['ISO-8859-6'],['ISO-8859-8'],['CP1255'],['CP1256'],['CP862'],['EUC-JP'],['SHIFT_JIS'],"
    "['CP932'],['ISO-2022-JP'],['ISO-2022-JP-2'],['ISO-2022-JP-1'],['EUC-CN'],['HZ'],['GBK'],['CP936'],"
    "['GB18030'],['EUC-TW'],['BIG5'],['CP950'],['BIG5-HKSCS'],['BIG5-HKSCS:2001'],['BIG5-HKSCS:1999'],"
    "['ISO-2022-CN'],['ISO-2022-CN-EXT'],['EUC-KR'],['CP949'],['ISO-2022-KR'],['JOHAB'],['ARMSCII-8'],"
    "['Georgian-Academy'],['Georgian-PS'],['KOI8-T'],['PT154'],['RK1048'],['TIS-620'],['CP874'],['MacThai'],"
    "['MuleLao-1'],['CP1133'],['VISCII'],['TCVN'],['CP1258']";
// CodePages is a bare sequence without outer brackets, so that both lists can be built from it.
// Entries have a value and no caption. This is a string object at namespace scope because the
// table keeps just a view of it.
const std::string PmsCharsets = "[" + CodePages + "]";
// The comma after ['ASCII'] joins the two parts: [['UTF-8'],['ASCII'],['ISO-8859-1'], and so on.
// CodePages must therefore neither begin nor end with a comma. If the text did not parse, the
// select field would be built without its "data".
const std::string SystemCharsets = "[['UTF-8'],['ASCII']," + CodePages + "]";

using enum TFieldKind;
using enum TSettingGroup::TBit;

// A key has one dot, which splits section from name, and no hyphen: the page's id has "-" for ".",
// and saving turns each "-" back. Groups are combined bits, so Station | PmsLink is 1024 + 256 =
// 1280, and one shared bit is enough to set off a reload. A Number without a range is accepted
// from 0 to 2147483647; a negative value needs a range that allows it, as "Debug.Port" has with
// -1.
const TConfigFieldMeta Descriptors[] = {
    {"ComServer.IP", "ip/host", Text, PmsLink, {.Required = true}},
    {"ComServer.Port", "port", Number, PmsLink, {.Range = {21, 65535}}},
    {"System.StationNumber", "station id", Number, Station | PmsLink, {.Range = {1, 65535}}},
    {"Communicator.IP", "ip/host", Text, ConnectorLink, {.Required = true}},
    {"Communicator.Port", "port", Number, ConnectorLink, {.Range = {21, 65535}}},
    {"FunctionServer.IP", "ip/host", Text, PmsLink, {.Required = true}},
    {"FunctionServer.Port", "port", Number, PmsLink, {.Range = {21, 65535}}},
    {"FunctionServer.Enabled", "activate", Switch, PmsLink},
    {"FunctionServer.InhouseInquiry", "inhouse request over function server", Switch, Options},
    {"Debug.FunctionServer", "enable function server", Switch, PmsLink},
    {"PosPosting.TemplateMainText", "simple main", Text, Postings, {.Hint = "TAA text used"}},
    {"PosPosting.TemplateAdditionalText", "simple additional", Text, Postings},
    {"PosPosting.TemplateTransferPackageText", "transfer", Text, Postings, {.Hint = "no packaging"}},
    {"PosPosting.TemplateNonTransferPackageText", "non-transfer", Text, Postings, {.Hint = "no packaging"}},
    {"PosPosting.TemplateDebterText", "debter", Text, Postings},
    {"PosPosting.TemplatePaymentsMainText", "payments main", Text, Postings, {.Hint = "Payment text used"}},
    {"PosPosting.TemplatePaymentsAdditionalText", "payments additional", Text, Postings},
    {"PosPosting.TemplateChargesMainText", "charges main", Text, Postings, {.Hint = "TAA text used"}},
    {"PosPosting.TemplateChargesAdditionalText", "charges additional", Text, Postings},
    {"PosPosting.TemplateArticleMainText", "article main", Text, Postings, {.Hint = "TAA text used"}},
    {"PosPosting.TemplateArticleAdditionalText", "article additional", Text, Postings},
    {"PosPosting.CashRegistersFromOutlets",
     "cash register from",
     Choice,
     Postings,
     {.Options = CashRegisterSources, .NumericOptions = true}},
    {"PosPosting.PaymentExchangeTAA", "payment exchange taa", Number, Postings},
    {"PosPosting.LocalAmount", "local payment amount", Switch, Postings},
    {"PosPosting.PosCashPayment", "pos cash payment", Number, Postings},
    {"PosPosting.GratuitiesProductGroup", "product group", Number, Postings},
    {"PosPosting.GratuitiesAsTAAAlsoInPPL3",
     "use in ppl 3",
     Choice,
     Postings,
     {.Options = LevelThreeUses, .NumericOptions = true}},
    {"PosPosting.GratuitiesExcludeFromPackage", "exclude from package", Switch, Postings},
    {"PosPosting.ExpensesProductGroup", "product group", Number, Postings},
    {"PosPosting.ExpensesAsTAAAlsoInPPL3",
     "use in ppl 3",
     Choice,
     Postings,
     {.Options = LevelThreeUses, .NumericOptions = true}},
    {"PosPosting.ExpensesExcludeFromPackage", "exclude from package", Switch, Postings},
    {"Config.ChargeShortestStay", "charge shortest stay", Switch, Passive},
    {"Config.MovesAllowed", "communicate moves", Switch, Options},
    {"Config.ExtensionBased", "extension based", Switch, Options},
    {"System.FileLogging", "detailed logging", Switch, FileLogging},
    {"Config.GuestCardPrefix", "guest card prefix", Text, Passive},
    {"Config.AccessPoints", "access points", Text, Options},
    {"Config.Alive", "alive interval", Number, Dispatcher, {.Range = {0, 3600}}},
    {"Config.LogOutgoingData", "log outgoing packets", Switch, Dispatcher},
    {"System.DailyBackup", "daily backup", Switch, Passive},
    {"System.KeepBackupDays", "keep backup", Number, Passive, {.Range = {0, 365}, .Hint = "days"}},
    {"Config.ForceRecoverBackup", "force recover backup", Number, Passive, {.Range = {1, 86}, .Hint = "hours"}},
    {"PosPosting.PostedItemsReviewDays", "keep posted items", Number, Passive, {.Range = {0, 31}, .Hint = "days"}},
    {"Debug.SQLSyncMode", "sync mode", Choice, Database, {.Options = SyncModes, .NumericOptions = true}},
    {"Debug.SQLJournalMode", "journal mode", Choice, Database, {.Options = JournalModes, .NumericOptions = true}},
    {"Debug.SQLBusyTimeout", "busy timeout", Number, Database, {.Range = {100, 1000}, .Hint = "ms"}},
    {"Debug.SQLInhouseCache", "enable inhouse cache", Switch, Database},
    {"System.ProbeInterval", "probe interval", Choice, Worker, {.Options = ProbeIntervals, .NumericOptions = true}},
    {"System.MaxCpuLoad", "max cpu load", Number, Worker, {.Range = {10, 80}}},
    {"LoadBalancer.Enabled", "activate", Switch, Dispatcher},
    {"LoadBalancer.PosPostings", "pos postings threshold", Number, Dispatcher, {.Range = {10, 1000}}},
    {"WebAccess.Port", "gui port", Number, WebAccess, {.Range = {21, 65535}}},
    {"Debug.Port", "debug port", Number, ConsolePort, {.Range = {-1, 65535}, .Hint = "-1 = disabled"}},
    {"System.StationPort", "kiv server port", Text, PmsLink, {.Hint = "dynamic availability"}},
    {"ComServer.Timeout", "vantor connect timeout", Number, PmsLink, {.Range = {0, 30}}},
    {"Communicator.Timeout", "nVia connect timeout", Number, ConnectorLink, {.Range = {0, 30}}},
    {"Communicator.Retry", "nVia re-connect interval", Number, ConnectorLink, {.Range = {15, 180}}},
    {"Config.ResponseTimeout", "party response timeout", Number, Dispatcher},
    {"Debug.StartDelay", "init communication delay", Number, Passive, {.Range = {1, 60}}},
    {"Debug.SuppressErrMessage", "suppress vantor light", Switch, Passive},
    {"Debug.ClientLocking", "optimise client locking", Switch, Dispatcher},
    {"Config.AllowFlagSuppression", "allow flag suppression", Switch, Dispatcher},
    {"Config.ProcessingStation", "send guest keys to station", Number, Passive, {.Hint = "0 = disabled"}},
    {"System.StationFakeIP", "communicate own ip", Text, PmsLink, {.Hint = "auto detect"}},
    {"Config.VoucherReopen", "allow voucher reopen", Switch, Dispatcher},
    {"Config.WildcardSearch", "allow wildcard search", Switch, Dispatcher},
    {"Config.ForceAuthorization", "force authorization", Switch, Dispatcher},
    {"Config.TemplateGuestName", "guest name macro", Text, Dispatcher, {.Required = true}},
    {"Config.ForcePolling", "force file polling", Switch, Dispatcher},
    {"Config.VantorCharacterEncoding", "vantor", Choice, Encodings, {.Options = PmsCharsets}},
    {"Config.SystemCharacterEncoding", "system", Choice, Encodings, {.Options = SystemCharsets}},
    // The device dialog sets these along with the file device's folders; the file exchange reads them at activation.
    {"Config.RemoteDataPath", "exchange folder", Text, Dispatcher, {.Required = true}},
    {"Config.LocalDataPath", "working folder", Text, Dispatcher},
    {"Config.ExchangeDevice", "exchange device", Number, Dispatcher, {.Hint = "0 = the first file device"}},
};

}  // namespace

// The whole key must match, including case: "ComServer.Port" is found, "Port" or "comserver.port"
// is not. The table is built during static initialization, so no other source file's static
// initializer may rely on this call.
const TConfigFieldMeta& GetSettingDescriptor(std::string_view key) {
    // Compares the Key member of the rows in turn and stops at the first match, so a second row
    // with the same key would have no effect.
    const auto* found = std::ranges::find(Descriptors, key, &TConfigFieldMeta::Key);
    // Must come before the dereference, since a failed search gives the address just past the
    // table.
    MY_ASSERT(found != std::end(Descriptors));
    // Refers to the table's own row, not to a copy, so a caller may keep the address while the
    // program runs.
    return *found;
}

}  // namespace orvan
