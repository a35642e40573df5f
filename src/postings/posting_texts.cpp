/*
 * Turns the operator's templates into the free texts of a posting request by running them through
 * a fixed chain of replacements. Each `Expand...` function loads its templates into a
 * `TExpansion`, chains the codes that this kind of posting knows, and takes the result out at the
 * end. The order within a chain is part of the result, since a value put in early is itself
 * searched by the calls after it. Table reads that fail here only make a text poorer and don't
 * stop the posting.
 */
#include "postings/posting_texts.h"

#include <initializer_list>

#include "base/text/xstream.h"
#include "db/sql_pos.h"
#include "postings/pos_settings.h"
#include "postings/posting_command.h"

namespace orvan {
namespace {

constexpr std::string_view StampFormat = "%Y.%m.%d %H:%M";
constexpr std::string_view DateFormat = "%Y%m%d";
constexpr std::string_view TimeWithSeconds = "%H:%M:%S";
constexpr std::string_view TimeWithoutSeconds = "%H:%M";

/// Replaces the codes of one posting, in the order of the calls.
class TExpansion {
public:
    TExpansion(const TTextSource& source, TPostingTexts templates)
        : Source(source), Command(source.Command), Texts(std::move(templates)) {}

    TExpansion& Value(std::string_view code, std::string_view value) {
        Texts.Replace(code, value);
        return *this;
    }

    /// Each code becomes the text of the key of its name.
    TExpansion& Keys(std::initializer_list<std::string_view> codes) {
        for (const std::string_view code : codes)
            Value(code, Command.Get(code));
        return *this;
    }

    /// The same for one key that is read as a number, so that a missing one gives "0".
    TExpansion& Number(std::string_view code) { return Value(code, xstring(Command.GetUInt(code))); }

    TExpansion& Stamp(std::string_view code) { return Value(code, GetTime(Command, code).Format(StampFormat)); }

    /// $OL and $OD.
    TExpansion& Outlet() { return Number(key::Outlet).Value(key::OutletDescription, DescribeOutlet()); }

    /// $DT and $TM.
    TExpansion& DateAndTime(std::string_view timeFormat) {
        // Date and time fall back separately: with "DT" but no "TM", the given date stands beside
        // the time of creation. The format shapes only the fallback, while a given text is shown
        // as it is.
        return KeyOrCreation(key::Date, DateFormat).KeyOrCreation(key::Time, timeFormat);
    }

    /// $SF and $SD.
    TExpansion& Shift() {
        // Only a text: the booking's own shift has been read before, and a second read that fails shows none, as a
        // description that cannot be read does.
        const auto read = FindShift(Command, Source.Settings, Source.Tables);
        // A failed read counts as shift 0, and the description is then looked up for 0.
        const int shift = read ? *read : 0;
        const auto description = Source.Tables.GetShiftDescription(shift);
        return Unsigned(key::Shift, shift).Value("SD", description && *description ? **description : xstring());
    }

    TExpansion& ResNo() { return Unsigned(key::ResNo, Source.ResNo); }

    // A negative number comes out as its unsigned counterpart: -1 reads 4294967295.
    TExpansion& Unsigned(std::string_view code, int number) {
        return Value(code, xstring(static_cast<uint32_t>(number)));
    }

    // Moves the texts out, so it has to be the last call of a chain.
    TPostingTexts Take() { return std::move(Texts); }

private:
    TExpansion& KeyOrCreation(std::string_view code, std::string_view format) {
        const xstring text = Command.Get(code);
        return Value(code, text.empty() ? GetTime(Command, key::Creation).Format(format) : text);
    }

    xstring DescribeOutlet() const {
        const uint32_t outlet = Command.GetUInt(key::Outlet);
        if (outlet == 0)
            return Command.Get(key::OutletDescription);
        // Only a text: an outlet that cannot be read is described as the till describes it.
        const auto row = Source.Tables.GetOutlet(static_cast<int>(outlet));
        // A row with an empty description doesn't fall back to the till's: outlet 7 then reads
        // "Outlet:7". Outlet 0 has returned above and may stay without any text.
        const xstring description = row && *row ? (*row)->Description : Command.Get(key::OutletDescription);
        return description.empty() ? Concat("Outlet:", outlet) : description;
    }

    // Both references must outlive the expansion, which holds as long as it stays local to a
    // function that was given the source.
    const TTextSource& Source;
    const TXmlFlags& Command;
    TPostingTexts Texts;
};

}  // namespace

// Matches plain text without looking at what follows: with "Bar" for PT, "$PTX" becomes "BarX".
void TPostingTexts::Replace(std::string_view code, std::string_view value) {
    const xstring marker = Concat('$', code);
    for (xstring* text : {&Main, &Additional, &Debtor})
        text->ReplaceAll(marker, value);
}

// Without intervals no table is read. With them, "CT" decides and the creation time steps in when
// it is missing or 0. A failed read is passed on, for the caller to judge.
SQLite::TRead<int> FindShift(const TXmlFlags& command, const TPosSettings& settings, const TSQLPOS& tables) {
    if (!settings.ShiftsWithIntervals)
        return command.GetInt(key::Shift);
    const xtime time = GetTime(command, key::CtTime);
    return tables.FindShift(time.IsValid() ? time : GetTime(command, key::Creation));
}

// $TA shows the `taa` handed in, not the command's "TA". $PT is filled after $WP but before $TB,
// so a till text with "$TB" in it gets the table number, while a "$WP" in it stays as written.
TPostingTexts ExpandChargeTexts(const TTextSource& source, int taa) {
    TExpansion texts(source, {source.Settings.TemplateChargesMainText, source.Settings.TemplateChargesAdditionalText});
    texts.Outlet().Keys({"PG", "TX"}).Stamp("TS").Stamp("CT").Shift().Unsigned("TA", taa);
    texts.Keys({"UN", "WP", "AM", "QU"}).DateAndTime(TimeWithSeconds);
    return texts.Keys({"PI", "UD", "PT", "CH", "TB", "IN", "CK", "TR", "EX", "RM"}).ResNo().Take();
}

TPostingTexts ExpandPaymentTexts(const TTextSource& source) {
    const TPosSettings& settings = source.Settings;
    TExpansion texts(source, {settings.TemplatePaymentsMainText, settings.TemplatePaymentsAdditionalText,
                              settings.TemplateDebterText});
    texts.Outlet().Keys({"PM"});
    // For a gratuity or an expense "$SP" stays in the text unreplaced. Otherwise a missing
    // sub-payment shows as "0".
    if (!source.Command.Exist(key::Gratuity) && !source.Command.Exist(key::Expense))
        texts.Number("SP");
    texts.Number("UN").Keys({"WP"}).Stamp("TS").DateAndTime(TimeWithSeconds).Keys({"PI"}).Stamp("CT").Shift();
    return texts.Keys({"UD", "PT", "CH", "TB", "IN", "CK", "TR", "EX", "RM"}).ResNo().Take();
}

TPostingTexts ExpandSimpleTexts(const TTextSource& source) {
    TExpansion texts(source, {source.Settings.TemplateMainText, source.Settings.TemplateAdditionalText});
    texts.Outlet().Keys({"WP"}).Stamp("TS").DateAndTime(TimeWithoutSeconds).Keys({"PI"}).Stamp("CT").Shift();
    return texts.Keys({"PT", "CH", "TB", "IN", "UN", "UD", "CK", "TR", "EX", "RM"}).ResNo().Take();
}

// $PT is the description handed in, not the command's text, and $QU keeps its sign, so a quantity
// of -2 reads "-2".
TPostingTexts ExpandArticleTexts(const TTextSource& source, std::string_view articleDescription) {
    TExpansion texts(source, {source.Settings.TemplateArticleMainText, source.Settings.TemplateArticleAdditionalText});
    texts.Outlet().Number("AN").Value("PT", articleDescription);
    texts.Value("QU", xstring(source.Command.GetInt(key::Quantity)));
    return texts.Stamp("TS").DateAndTime(TimeWithoutSeconds).Take();
}

xstring ExpandPackageText(const TTextSource& source, bool guestPosting, bool isCharge) {
    const TPosSettings& settings = source.Settings;
    TExpansion texts(source,
                     {guestPosting ? settings.TemplateTransferPackageText : settings.TemplateNonTransferPackageText});
    texts.Outlet();
    if (isCharge)
        texts.Keys({"PG", "TX"});
    else
        texts.Keys({"PM", "SP"});
    texts.Stamp("TS").DateAndTime(TimeWithSeconds).Shift();
    texts.Keys({"PT", "CH", "TB", "IN", "CK", "TR", "EX", "RM", "PI", "UN", "UD", "WP"}).Stamp("CT").ResNo();
    // Trimming decides whether there is a package: a template "$TB " without a table number leaves
    // only a space, which becomes empty.
    return texts.Take().Main.Trim();
}

}  // namespace orvan
