/*
 * Checks how the text templates of the settings are expanded for a posting. Posting turns a short
 * string of keys into a command and joins it with the settings and the outlet and shift tables,
 * and an Expand function then replaces the $ codes that its kind of posting knows. A code it does
 * not know stays in the text as written, which is how the expected strings show the differences
 * between the kinds.
 */
#include "postings/posting_texts.h"

#include "base/text/xstream.h"
#include "db/sql_pos.h"
#include "postings/pos_settings.h"
#include "postings/posting_command.h"
#include "support/test_database.h"

namespace orvan {
namespace {

constexpr const char* AllCodes =
    "$OL $OD $PG $TX $PM $SP $UN $TA $WP $AM $QU $AN|$TS|$CT|$DT $TM $SF $SD|$PI $UD $PT $CH $TB $IN $CK $TR $EX $RM "
    "$RN";

int64_t At(std::string_view time) {
    return xtime(Concat("20240701", time), "YYYYMMDDhhmmss").Raw();
}

class PostingTexts : public testing::Test {
protected:
    PostingTexts() {
        Database.Run("INSERT INTO 'Pos.Outlets' VALUES (1,3,'Café'),(1,4,NULL)");
        Database.Run("INSERT INTO 'Pos.Shifts' VALUES (1,1100,1400,'lunch'),(2,1800,2300,'dinner')");
    }

    /// A posting from "KEY=value" pairs with blanks between them.
    TTextSource Posting(const xstring& keys) {
        // Command is shared, so the keys of the previous posting must go first. Pairs are split at
        // blanks, hence a value cannot contain one. The -2 comes out of $RN as 4294967294, its
        // unsigned 32-bit reading.
        Command.Clear();
        for (const xstring& pair : keys.Split(" "))
            Command.Add(pair.Mid(0, 2), pair.After("="));
        return {Command, -2, Settings, Tables};
    }

    xstring Charge(const xstring& pattern, const xstring& keys) {
        Settings.TemplateChargesMainText = pattern;
        return ExpandChargeTexts(Posting(keys), 45).Main;
    }

    test::TTestDatabase Database;
    TSQLPOS Tables{Database};
    TPosSettings Settings;
    TXmlFlags Command;
};

TEST_F(PostingTexts, EachKindOfPostingKnowsItsOwnCodes) {
    Settings.TemplateChargesAdditionalText = Settings.TemplateDebterText = Settings.TemplateAdditionalText =
        Settings.TemplateArticleMainText = Settings.TemplateTransferPackageText = AllCodes;
    const TTextSource posting =
        Posting(Concat("OL=3 PG=5 TX=6 PM=7 SP=08 UN=09 WP=5,00 AM=2,50 QU=-2 AN=17 SF=2 PI=1 UD=ud PT=pt CH=ch TB=tb "
                       "IN=in CK=ck TR=tr EX=ex RM=rm TS=",
                       At("123045"), " CT=", At("190000")));
    // Ends at the minutes of $TM: simple and article texts stop there, the others add the seconds
    // as ":45". Likewise SP=08 and UN=09 become 8 and 9 in a payment text but stay 08 and 09 in a
    // package text.
    const std::string stamps = "|2024.07.01 12:30|2024.07.01 19:00|20240701 12:30";
    const std::string tail = " 2 dinner|1 ud pt ch tb in ck tr ex rm 4294967294";

    EXPECT_EQ(ExpandChargeTexts(posting, 45).Additional,
              "3 Café 5 6 $PM $SP 09 45 5,00 2,50 -2 $AN" + stamps + ":45" + tail);
    EXPECT_EQ(ExpandPaymentTexts(posting).Debtor, "3 Café $PG $TX 7 8 9 $TA 5,00 $AM $QU $AN" + stamps + ":45" + tail);
    EXPECT_EQ(ExpandPackageText(posting, true, true),
              "3 Café 5 6 $PM $SP 09 $TA 5,00 $AM $QU $AN" + stamps + ":45" + tail);
    EXPECT_EQ(ExpandPackageText(posting, true, false),
              "3 Café $PG $TX 7 08 09 $TA 5,00 $AM $QU $AN" + stamps + ":45" + tail);
    EXPECT_EQ(ExpandSimpleTexts(posting).Additional, "3 Café $PG $TX $PM $SP 09 $TA 5,00 $AM $QU $AN" + stamps + tail);
    EXPECT_EQ(ExpandArticleTexts(posting, "Cola").Main,
              "3 Café $PG $TX $PM $SP $UN $TA $WP $AM -2 17|2024.07.01 12:30|$CT|20240701 12:30 $SF $SD|"
              "$PI $UD Cola $CH $TB $IN $CK $TR $EX $RM $RN");
}

TEST_F(PostingTexts, MissingValuesFallBack) {
    EXPECT_EQ(Charge("$OL:$OD|$PG|$TS|$DT|$TM|$SF $SD|$ol", "TS=0"), "0:|||||0 default Shift|$ol");
    // The table's description wins over the posting's OD. Outlet 4 is listed without one and
    // becomes "Outlet:4" in spite of OD=own; only outlet 5, which is not listed, falls back to OD.
    EXPECT_EQ(Charge("$OD", "OL=3 OD=own"), "Café");
    EXPECT_EQ(Charge("$OD", "OL=4 OD=own"), "Outlet:4");
    EXPECT_EQ(Charge("$OD", "OL=5 OD=own"), "own");
    EXPECT_EQ(Charge("$OD", "OL=5"), "Outlet:5");
    EXPECT_EQ(Charge("$DT $TM", Concat("DT=day TM=time TS=", At("120000"))), "day time");

    Settings.TemplatePaymentsMainText = "$SP";
    EXPECT_EQ(ExpandPaymentTexts(Posting("PM=1")).Main, "0");
    EXPECT_EQ(ExpandPaymentTexts(Posting("GT=1")).Main, "$SP");
}

TEST_F(PostingTexts, ShiftsWithIntervalsFollowTheTime) {
    Settings.ShiftsWithIntervals = true;
    // The shift follows from the time and SF=9 is ignored. CT decides if it is set, otherwise TS:
    // noon lies in 1100 to 1400, so shift 1.
    EXPECT_EQ(Charge("$SF $SD", Concat("SF=9 CT=0 TS=", At("120000"))), "1 lunch");
    EXPECT_EQ(Charge("$SF $SD", Concat("SF=9 CT=", At("190000"), " TS=", At("120000"))), "2 dinner");
}

TEST_F(PostingTexts, OnlyLaterCodesAreReplacedInsideAValue) {
    // The codes are replaced one after another. $OL has had its turn when $OD brings in its value,
    // and $OD is not applied again, but $TX is still to come and turns into 6.
    EXPECT_EQ(Charge("$OD", "OD=$OL/$OD/$TX TX=6"), "$OL/$OD/6");
}

TEST_F(PostingTexts, APackageTextIsTrimmedAndStaysUtf8) {
    Settings.TemplateNonTransferPackageText = " $IN Getränke $TB ";
    Settings.TemplateTransferPackageText = " $IN ";
    // IN and TB are missing, so only blanks surround the word once the codes are replaced;
    // trimming must come after that.
    EXPECT_EQ(ExpandPackageText(Posting("OL=3"), false, true), "Getränke");
    EXPECT_EQ(ExpandPackageText(Posting("OL=3"), true, true), "");
}

}  // namespace
}  // namespace orvan
