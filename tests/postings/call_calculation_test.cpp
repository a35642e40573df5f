/*
 * Prices phone calls against the tariff tables of a test instance. Filters rewrite the number,
 * which is then placed in a distance zone and a time zone; these lead to a pricing and its charges
 * per unit, and the default charge steps in for a call that would be free. Settings are read on
 * activation, while changes to the tables show at the next call. Text that does not read whole, or
 * a table that cannot be read, must price nothing rather than something wrong.
 */
#include "postings/call_calculation.h"

#include <optional>
#include <tuple>

#include "base/exception.h"
#include "support/test_instance.h"

namespace orvan {
namespace {

class CallCalculation : public testing::Test {
protected:
    CallCalculation() { SetLevel(TCallLevel::FullCalculation); }

    void SetLevel(TCallLevel level) { Instance.Features = TFeatureSet{.CallLevel = level, .CallFeature = true}.Pack(); }

    // A stored setting takes effect on activation, hence the Activate after each change.
    TCallSettings Set(std::string_view key, std::string_view value) {
        Instance.Config.SetValue("PbxPosting", key, value);
        Calculation.Activate(true);
        return Calculation.GetSettings();
    }

    // Replaces all rows of the table, so none of the example tariff's rows mix with the test's
    // own.
    void Fill(std::string_view table, std::string_view rows) {
        Instance.Database.Run(Concat("DELETE FROM 'CallCalculation.", table, "'"));
        Instance.Database.Run(Concat("INSERT INTO 'CallCalculation.", table, "' VALUES ", rows));
    }

    /// On a Saturday afternoon.
    TCallCharge Call(std::string_view number, uint32_t seconds, int line = 0) const {
        return Calculation.CalculateCharge(line, number, xtime("202407061430", "YYYYMMDDhhmm"), seconds);
    }

    std::string Describe(std::string_view number, uint32_t seconds, int line = 0) const {
        const TCallCharge call = Call(number, seconds, line);
        return Concat(call.Number, '|', call.DistanceZone, '|', call.TimeZone, '|', call.Charge.Format(true));
    }

    test::TTestInstance Instance;
    TCallCalculation Calculation{Instance};
};

TEST_F(CallCalculation, PricesByTheExampleTariff) {
    EXPECT_EQ(Instance.Config.GetText("PbxPosting", "DefaultCharge"), "0");
    Set("DefaultCharge", "0,25");
    Set("DefaultDistanceZone", "Local");
    EXPECT_EQ(Describe("+4930123", 21), "030123|National|Weekend|0,40");
    EXPECT_EQ(Describe("030123", 600, 1), "030123|National|Weekend|0,50");
    EXPECT_EQ(Describe("+4989555", 60), "555|Local|Weekend|0,25");
    EXPECT_EQ(Describe("", 60), "|Local|Weekend|0,25");
    // Up to 120 seconds the tariff asks nothing and the default charge of 0,25 applies; one second
    // more costs 5,00.
    EXPECT_EQ(Describe("08001", 120), "08001|CallThrough|Weekend|0,25");
    EXPECT_EQ(Describe("08001", 121), "08001|CallThrough|Weekend|5,00");
    EXPECT_EQ(Calculation.CalculateCharge(0, "030", xtime(), 60).TimeZone, "Default");
}

TEST_F(CallCalculation, UnitsClimbTheSteps) {
    Fill("DistanceZones", "('0','Far',10)");
    Fill("Pricings", "(1,0,'Far','',60,'0.10',0)");
    Fill("Charges", "(3,'0.20',1,1,''),(10,'0.15',2,1,''),(0,'0.10',3,1,'')");
    // The zone's first 10 seconds are free, then each begun minute is a unit, and the pricing adds
    // 0.10 once. Of 725 seconds, 715 remain, which is 12 units: 3 at 0.20, the next 7 up to the
    // tenth at 0.15 and 2 at 0.10. With the 0.10 of the pricing that makes 1.95.
    const std::pair<uint32_t, const char*> calls[] = {{10, "0"},     {11, "0.30"},  {70, "0.30"}, {71, "0.50"},
                                                      {190, "0.70"}, {191, "0.85"}, {725, "1.95"}};
    for (const auto& [seconds, charge] : calls)
        EXPECT_EQ(Call("01", seconds).Charge.Format(), charge) << seconds;

    // Each digit of the charge counts the units of one step. The last step takes the rest, whatever its bound.
    Fill("Charges", "(5,'1000',1,1,''),(3,'100',2,1,''),(9,'1',3,1,'')");
    // Of 20 units, 5 count at 1000, 3 at 100 and the last 12 at 1. The second bound is lower than
    // the first, and its step still gets 3 units.
    EXPECT_EQ(Call("01", 10 + 20 * 60).Charge.Format(), "5312.10");
}

// Read as far as it goes, each of these would be another price; the default charge must not stand in for it either.
TEST_F(CallCalculation, ATariffWhoseChargeDoesNotReadWholePricesNothing) {
    Set("DefaultCharge", "0,25");
    Fill("DistanceZones", "('0','Far',10)");
    for (const std::string_view text : {"1.234,56", "12,50 EUR", "abc", "1e2", "90071992547409,93"}) {
        for (const bool base : {true, false}) {
            Fill("Pricings", Concat("(1,0,'Far','',60,'", base ? text : "0,10", "',0)"));
            Fill("Charges", Concat("(3,'0,20',1,1,''),(0,'", base ? "0,10" : text, "',2,1,'')"));
            // Long enough to reach the second step, where the bad text sits in half of the cases:
            // 12 units, of which the first step takes 3.
            const TCallCharge call = Call("01", 725);
            EXPECT_EQ(call.UnreadableCharge, std::optional<xstring>(text)) << text << base;
            EXPECT_TRUE(call.Charge.IsZero()) << text << base;
        }
    }
    // Blanks around a charge are no rest, and a blank charge is zero.
    Fill("Pricings", "(1,0,'Far','',60,' 0,10 ',0)");
    Fill("Charges", "(3,'',1,1,''),(0,'0.10',2,1,'')");
    const TCallCharge call = Call("01", 725);
    EXPECT_FALSE(call.UnreadableCharge);
    EXPECT_EQ(call.Charge.Format(true), "1,00");
}

// The default charge is booked on a guest's bill like any price: read as far as it goes, "1,000.00" would be 1,00.
TEST_F(CallCalculation, ADefaultChargeThatDoesNotReadWholePricesNoFreeCall) {
    Fill("DistanceZones", "('0','Far',10)");
    Fill("Pricings", "(1,0,'Far','',60,'0,10',1)");
    for (const std::string_view text : {"1,000.00", "0,50 EUR", "abc", "1e2"}) {
        Set("DefaultCharge", text);
        // Five seconds lie within the zone's free 10 and are charged by the default; 60 seconds
        // have a tariff price, so the bad default does not touch them.
        const TCallCharge free = Call("01", 5);
        EXPECT_EQ(std::tuple(free.UnreadableCharge, free.UnreadableDefault, free.Charge.IsZero()),
                  std::tuple(std::optional<xstring>(text), true, true))
            << text;
        const TCallCharge priced = Call("01", 60);
        EXPECT_EQ(std::tuple(priced.UnreadableCharge, priced.Charge.Format(true)),
                  std::tuple(std::optional<xstring>(), std::string("0,10")))
            << text;
    }
    Set("DefaultCharge", " 1000,00 ");
    EXPECT_EQ(Call("01", 5).Charge.Format(true), "1000,00");
}

TEST_F(CallCalculation, ATariffTableThatCannotBeReadPricesNothing) {
    Set("DefaultCharge", "0,25");
    for (const std::string_view table : {"Filters", "DistanceZones", "TimeZones", "Pricings", "Charges"}) {
        SCOPED_TRACE(table);
        const std::string name = Concat("'CallCalculation.", table, "'");
        Instance.Database.Run(Concat("ALTER TABLE ", name, " RENAME TO Kept"));
        // The condition overflows in SQLite, so reading the view fails although it exists. The
        // tables fail in turn, as this call needs all five.
        Instance.Database.Run(Concat("CREATE VIEW ", name, " AS SELECT * FROM Kept WHERE abs(-9223372036854775808)"));
        const TCallCharge call = Call("+4930123", 600);
        EXPECT_TRUE(call.UnreadableTables);
        EXPECT_TRUE(call.Charge.IsZero());
        Instance.Database.Run(Concat("DROP VIEW ", name, "; ALTER TABLE Kept RENAME TO ", name));
    }
    // The same calculation prices again without being activated anew, so no failure is remembered.
    EXPECT_EQ(Describe("+4930123", 600), "030123|National|Weekend|6,10");
}

// A factor of 1 for one of 2, or no default charge for one of 0,25, would bill the guest by what nobody chose.
TEST_F(CallCalculation, SettingsThatCannotBeReadLeaveThoseInUse) {
    Set("GuestFactor", "2");
    Set("DefaultCharge", "0,25");
    Instance.Database.Run("ALTER TABLE 'Interface.Config' RENAME TO Kept");
    Instance.Database.Run("CREATE VIEW 'Interface.Config' AS SELECT * FROM Kept WHERE abs(-9223372036854775808)");
    for (const bool keep : {true, false}) {
        EXPECT_FALSE(Calculation.Activate(keep)) << keep;
        const TCallSettings settings = Calculation.GetSettings();
        EXPECT_EQ(std::tuple(settings.GuestFactor.Format(), settings.DefaultCharge.Format(true)),
                  std::tuple(std::string("2"), std::string("0,25")))
            << keep;
        EXPECT_TRUE(Calculation.IsActive());
    }
    Instance.Database.Run("DROP VIEW 'Interface.Config'; ALTER TABLE Kept RENAME TO 'Interface.Config'");
    EXPECT_TRUE(Calculation.Activate(false));
}

TEST_F(CallCalculation, TheLongestFilterWinsAndEndlessRulesStop) {
    // A rule removes its prefix and as many characters after it as the second column says, puts
    // the third column in front, and the rules run again on the result. So 0123 loses 0 and 1. A
    // rule that asks for more characters than there are, or has a negative count or an empty
    // prefix, does not apply.
    Fill("Filters", "('0',1,''),('00',0,'+'),('7',5,''),('9',0,'99'),('5',-3,'x'),('',0,'1')");
    // By the rule for a single 0, this would become 49.
    EXPECT_EQ(Call("0049", 1).Number, "+49");
    EXPECT_EQ(Call("0123", 1).Number, "23");
    EXPECT_EQ(Call("7123", 1).Number, "7123");
    EXPECT_EQ(Call("51", 1).Number, "51");
    // Each round makes the number one digit longer, so 101 digits mean that it stops after 100
    // rounds.
    EXPECT_EQ(Call("9", 1).Number, std::string(101, '9'));
}

TEST_F(CallCalculation, NothingIsPricedBelowItsLevelOrWhileInactive) {
    Set("DefaultCharge", "1");
    SetLevel(TCallLevel::Logging);
    // Below flat calculation the number is not even filtered and keeps its plus sign.
    EXPECT_EQ(Describe("+4930", 60), "+4930|||0");
    SetLevel(TCallLevel::FlatCalculation);
    EXPECT_EQ(Describe("+4930", 60), "030|National|Weekend|0,70");
    Calculation.Deactivate();
    EXPECT_EQ(Describe("+4930", 60), "+4930|||0");
    Instance.Database.Close();
    // A closed database throws, unlike a failed read of the settings, which returns false.
    EXPECT_THROW(Calculation.Activate(false), TMyException);
}

TEST_F(CallCalculation, SettingsAreNormalised) {
    const std::pair<xstring, std::string> precedences[] = {
        {"0 1 3", "0 1 3"},   {"1 0 2", "1 0 2"},     {"2 2 3", "2 0 1"},   {"0 0 0", "0 1 0"},
        {"5 -1 3", "0 -1 1"}, {"-1 -1 2", "-1 -1 0"}, {"2 1 -1", "2 1 -1"}, {"1 2 1", "1 2 0"},
    };
    // A -1 stays where it is stored. Any other second value equal to the first is replaced, as 2 2
    // 3 becomes 2 0 1. The keys are set one by one with an activation each, so only the result
    // after the third is compared.
    for (const auto& [stored, expected] : precedences) {
        const auto values = stored.Split(" ");
        Set("FirstPrecedence", values[0]);
        Set("SecondPrecedence", values[1]);
        const auto [first, second, third] = Set("ThirdPrecedence", values[2]).Precedences;
        EXPECT_EQ(Concat(first, ' ', second, ' ', third), expected) << stored;
    }

    // A factor must be above 0 and at most 10, or it becomes 1.0; a decimal comma is read like a
    // point.
    const std::pair<const char*, const char*> factors[] = {{"0", "1.0"}, {"-2", "1.0"}, {"10.5", "1.0"},
                                                           {"x", "1.0"}, {"10", "10"},  {"1,5", "1.5"}};
    for (const auto& [stored, expected] : factors)
        EXPECT_EQ(Set("GuestFactor", stored).GuestFactor.Format(), expected) << stored;
}

}  // namespace
}  // namespace orvan
