/*
 * Prices a telephone call and books it in the PMS. StartPosting checks the command, copies the
 * settings, finds a charge and the TAA, and then enquires what is still missing. SendCharge later
 * builds the request from the Settings, Source, Price and Taa left by that start, so these must
 * not change in between. Data that cannot be read makes the message wait, while a command that
 * cannot be read is refused for good.
 */
#include "postings/pbx_posting_automate.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "base/text/xstream.h"
#include "db/sql_inhouse_state.h"
#include "db/sql_mappings.h"
#include "engine/context.h"
#include "postings/posting_command.h"

namespace orvan {
namespace {

// Its length also serves AddCallTime as the length a date must have.
constexpr std::string_view DatePicture = "YYYYMMDD";
constexpr std::string_view TimePicture = "hhmmss";

/// A setting above the most counts as the usual.
constexpr int MostSuppressedDigits = 10;
constexpr int UsualSuppressedDigits = 3;

/// The invalid time for a text that does not fit, or has a field out of its range.
xtime ParseQuietly(std::string_view text, std::string_view picture) {
    xtime time;
    time.ParseWhole(text, picture);
    return time;
}

// The creation stamp wins over the separate fields. Without it, "20240305" and "141500" give
// 14:15:00 on 5 March 2024. A missing time of day gives the invalid time, not midnight, which
// could select the wrong time zone of the tariff.
xtime GetCallStart(const TXmlFlags& command) {
    if (const xtime stamp = GetTime(command, key::Creation); stamp.IsValid())
        return stamp;
    const xtime timeOfDay = ParseQuietly(command.Get(key::Time), TimePicture);
    return timeOfDay.IsValid() ? ParseQuietly(command.Get(key::Date), DatePicture).AddDuration(timeOfDay) : xtime();
}

/// No call lasts a day, and "%H:%M:%S" could not show one that did.
constexpr uint32_t LongestCall = 24 * 60 * 60 - 1;

/// The seconds of the call; nothing when the duration is no number, or none that a call can last.
std::optional<uint32_t> ReadDuration(const TXmlFlags& command) {
    const auto seconds = ReadWholeNumber<uint32_t>(command.Get(key::Duration), std::nullopt);
    return seconds && *seconds <= LongestCall ? seconds : std::nullopt;
}

/// Empty when the duration is no number.
xstring FormatDuration(const TXmlFlags& command) {
    // 3725 seconds become "01:02:05". A duration of 90000 gives an empty text too, because
    // ReadDuration refuses it.
    const auto seconds = ReadDuration(command);
    xtime duration;
    return seconds && duration.ParseFormat(xstring(*seconds), "ss") ? duration.Format("%H:%M:%S") : xstring();
}

/// What of the call is charged by a number that cannot be read as a whole: read as it stands it would be another
/// charge. Nothing when all can be read.
std::optional<std::pair<std::string_view, xstring>> FindUnreadableCharge(const TXmlFlags& call) {
    if (!call.ReadUInt(key::CallId))
        return std::pair("device", call.Get(key::CallId));
    const auto units = call.ReadUInt(key::Quantity);
    // AddCharge reads the units as a signed number, so 3000000000 is refused here although it fits
    // 32 unsigned bits.
    if (!units || *units > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
        return std::pair("units", call.Get(key::Quantity));
    if (!TAmount::Parse(call.Get(key::Amount)))
        return std::pair("price", call.Get(key::Amount));
    return std::nullopt;
}

}  // namespace

TPbxPostingAutomate::TPbxPostingAutomate(TDispatcher& dispatcher, int automateClass)
    : TPostingAutomate(dispatcher, TAutomateNumber::PbxPosting, automateClass, "PBX posting") {}

void TPbxPostingAutomate::InitStates() {
    Accept({TMessageKind::PbxPosting});
    AddOccupationDataState();
    AddPostingState();
}

void TPbxPostingAutomate::StartPosting() {
    const auto calculation = Instance.GetCallCalculation();
    if (!Instance.GetFeatures().CallFeature || !calculation)
        return SetIdle(TIdleReason::Cleanup);

    // This comes before FindCharge, which reads the same fields without asking whether they were
    // whole.
    if (const auto unreadable = FindUnreadableCharge(BufferedCommand)) {
        const auto& [what, text] = *unreadable;
        return Refuse(Concat("PBX posting failed finally because its ", what, " '", text,
                             "' cannot be read as a whole. ", DescribeCommand(BufferedCommand)));
    }
    // A copy, so that the precedences, factors and templates of this message come from one
    // activation even if the settings are read anew before the charge is sent.
    Settings = calculation->GetSettings();
    if (!FindCharge(*calculation)) {
        Log(Concat("pbx posting with no charges ref: ", BufferedMessage->Ref, " deleted"), TLevel::Info);
        return SetIdle();
    }
    // FindCharge also returns true for a tariff that cannot be read. Both cases must be caught
    // here, or the call would go on with a charge of zero.
    if (Price.UnreadableTables)
        return WaitForRead("the call tariffs", *Price.UnreadableTables);
    if (Price.UnreadableCharge)
        return WaitForTariff();

    const auto taa = Instance.GetMappings().GetDeviceTaa(static_cast<int>(BufferedCommand.GetUInt(key::CallId)));
    if (!taa)
        return WaitForRead("the device mappings", taa.Status().Error);
    Taa = *taa;
    // Only units need a price at the TAA, because the other sources send their own amount. A block
    // on priced targets therefore does not hold those calls back.
    const bool waits = WaitIfBlocked(TTargetKind::Target, Taa) ||
                       (Source == TChargeSource::Units && WaitIfBlocked(TTargetKind::PricedTarget, Taa));
    // One step at a time: the reservation is enquired here only when the call is not blocked and
    // no TAN enquiry comes first.
    if (!waits && !EnquireTANIfMissing())
        EnquireReservation();
}

bool TPbxPostingAutomate::FindCharge(const TCallCalculation& calculation) {
    // The search stops at the first match, so Source and Price then belong to the source that won.
    // With the order Units, Price, Calculation, a call with 0 units and a price of 1.50 takes
    // Price, and the tariff is not asked.
    return std::ranges::any_of(Settings.Precedences, [&](TChargeSource source) {
        Source = source;
        // Cleared for each source, so that zones from a calculation that found nothing do not stay
        // behind.
        Price = {};
        if (source == TChargeSource::Units)
            return BufferedCommand.GetUInt(key::Quantity) != 0;
        if (source == TChargeSource::Price) {
            Price.Charge = GetAmount(BufferedCommand, key::Amount);
        } else if (source == TChargeSource::Calculation) {
            // A duration that cannot be read counts as 0 seconds. No tariff charges for that, so
            // at most the default charge applies.
            Price =
                calculation.CalculateCharge(BufferedCommand.GetInt(key::Line), BufferedCommand.Get(key::DialledNumber),
                                            GetCallStart(BufferedCommand), ReadDuration(BufferedCommand).value_or(0));
        }
        return !Price.Charge.IsZero() || Price.UnreadableCharge || Price.UnreadableTables;
    });
}

void TPbxPostingAutomate::WaitForTariff() {
    // The exchange stores this message's reference and yields the one before. A retry of the same
    // message finds them equal and reports nothing, while a message with another reference reports
    // again.
    if (std::exchange(TariffReportedRef, BufferedMessage->Ref) != BufferedMessage->Ref) {
        const xstring& charge = *Price.UnreadableCharge;
        const xstring cause = Price.UnreadableDefault ? Concat("the default charge '", charge,
                                                               "', which stands in for a call that costs nothing,")
                                                      : Concat("the call tariff ", Price.DistanceZone, "/",
                                                               Price.TimeZone, " has the charge '", charge, "', which");
        ReportProblem(Concat("A PBX posting (ref: ", BufferedMessage->Ref, ") is not priced, because ", cause,
                             " cannot be read as an amount. The posting is tried again every 30 seconds, and ALL ",
                             "further postings of its queue wait until the charge is corrected. ",
                             DescribeCommand(BufferedCommand)));
    }
    RetryLater();
}

void TPbxPostingAutomate::SendCharge(bool wrongGuest) {
    BeginPosting(pms::PostCharge, BufferedMessage->Client);
    AddUnsigned("ResNo", ChargedResNo);
    AddUnsigned("TAA", Taa);
    AddField("TAN", BufferedCommand.GetUInt(key::Tan));
    AddCallTime();
    const xstring number = GetShownNumber();
    AddField("PBXDialedNumber", number.empty() ? "unavailable" : number);
    // AddCaller has already arranged the wait, so the half-built request must not be finished.
    if (!AddCaller())
        return;
    if (const xstring duration = FormatDuration(BufferedCommand); !duration.empty())
        AddField("PBXCallDuration", duration);
    // As $LN shows it: a line with a sign or beyond 32 bits is none, never a wrapped one.
    AddUnsignedIfGiven("PBXLine", static_cast<int>(BufferedCommand.GetUInt(key::Line)));
    AddCharge();
    FinishRequest(ExpandTexts(), wrongGuest);
}

void TPbxPostingAutomate::AddCallTime() {
    // Taken once, so that a date and a time that both fall back to it belong to the same moment,
    // even around midnight.
    const xtime now = xtime::Now();
    xstring date = BufferedCommand.Get(key::Date);
    if (date.empty()) {
        const xtime stamp = GetTime(BufferedCommand, key::Creation);
        date = (stamp.IsValid() ? stamp : now).Format("%Y%m%d");
    }
    // The fallback dates are always eight characters long. A given date of another length is left
    // out, and the call is posted without it.
    if (date.size() == DatePicture.size())
        AddField("PBXDate", date);

    const xtime time = ParseQuietly(BufferedCommand.Get(key::Time), TimePicture);
    AddField("PBXTime", (time.IsValid() ? time : now).Format("%H:%M"));
}

bool TPbxPostingAutomate::AddCaller() {
    if (const xstring extension = BufferedCommand.Get(key::Extension); !extension.empty()) {
        AddField("PBXExt", extension);
        // Posted without it, the call would be charged at another cost centre.
        const auto known = Instance.GetInhouseState().FindExtension(extension);
        if (!known) {
            WaitForRead("the extensions", known.Status().Error);
            return false;
        }
        // An extension that was looked up but is not known does not stop the posting; it only goes
        // out without a cost centre.
        if (*known)
            AddUnsignedIfGiven("PBXCCT", (*known)->Info.CCT);
    } else if (const xstring room = BufferedCommand.Get(key::Room); !room.empty()) {
        // Only used when no extension is given: room "101" is sent as "R101".
        AddField("PBXExtDescr", "R" + room);
    }
    return true;
}

void TPbxPostingAutomate::AddCharge() {
    // The PMS prices the units itself, so neither an amount nor a factor is sent.
    if (Source == TChargeSource::Units)
        return AddQuantity(BufferedCommand.GetInt(key::Quantity));

    const TAmount& factor = ChargedResNo != 0 ? Settings.GuestFactor : Settings.AdminFactor;
    // A factor of zero leaves the charge as it is instead of making the call free. A charge of
    // 2.00 with a factor of 1.5 is booked as 3.00.
    const TAmount amount = factor.IsZero() ? Price.Charge : Price.Charge * factor;
    AddField("Amount", amount.Format(true));
    // The amount already covers the whole call.
    AddQuantity(1);
    // Stored as the total, not over the price that FindCharge reads, so a new start does not apply
    // the factor twice.
    SetAmount(BufferedCommand, key::Total, amount);
}

xstring TPbxPostingAutomate::GetShownNumber() const {
    xstring number = BufferedCommand.Get(key::DialledNumber);
    // With 3 digits to hide, "0301234567" shows as "0301234XXX" and "110" as "1XX". A setting of
    // 12 counts as 3, and zero or less hides nothing.
    const int wanted = Settings.SuppressDigits > MostSuppressedDigits ? UsualSuppressedDigits : Settings.SuppressDigits;
    // The first digit always shows.
    if (const int hidden = std::min(wanted, static_cast<int>(number.size()) - 1); hidden > 0)
        std::fill(number.end() - hidden, number.end(), 'X');
    return number;
}

TPostingTexts TPbxPostingAutomate::ExpandTexts() const {
    const TXmlFlags& call = BufferedCommand;
    // DN carries the shortened number, as the request does. WP is the price given in the command,
    // not the amount booked after the factor.
    const std::pair<std::string_view, xstring> codes[] = {
        {"ID", xstring(call.GetUInt(key::CallId))},
        {"QU", xstring(call.GetUInt(key::Quantity))},
        {"WP", GetAmount(call, key::Amount).Format(true)},
        {"TS", GetTime(call, key::Creation).Format("%Y.%m.%d %H:%M")},
        {"DT", call.Get(key::Date)},
        {"TM", call.Get(key::Time)},
        {"DN", GetShownNumber()},
        {"EX", call.Get(key::Extension)},
        {"DR", call.Get(key::Duration)},
        {"DU", FormatDuration(call)},
        {"LN", xstring(call.GetUInt(key::Line))},
        {"DZ", Price.DistanceZone},
        {"TZ", Price.TimeZone},
        {"RN", xstring(static_cast<uint32_t>(BufferedMessage->ResNo))},
        {"RM", call.Get(key::Room)},
    };
    // The templates are copied, so the settings keep their codes for another try. "$DN from $EX"
    // can become "0301234XXX from 214".
    TPostingTexts texts{.Main = Settings.TemplateMainText, .Additional = Settings.TemplateAdditionalText};
    for (const auto& [code, value] : codes)
        texts.Replace(code, value);
    return texts;
}

bool TPbxPostingAutomate::HandleRefusal(TPostingResult result) {
    const uint32_t id = BufferedCommand.GetUInt(key::CallId);
    const xstring call = id != 0 ? Concat("a PBX posting with call ID: ", id) : "a normal PBX posting";
    switch (result) {
    case TPostingResult::TaaMissing:
        BlockMissingTaa(Taa, call);
        return true;
    case TPostingResult::TaaNeedsPrice:
        BlockTarget({TTargetKind::PricedTarget, TTargetKind::Target}, Taa,
                    Concat("The TAA ", static_cast<uint32_t>(Taa), " assigned for ", call, " needs a nonzero price. ",
                           Urgently("Please assign another TAA or assign a price for it")));
        return true;
    default:
        // False leaves the result to the caller; the two cases above concern the TAA, which is
        // blocked so that later calls to it wait.
        return false;
    }
}

}  // namespace orvan
