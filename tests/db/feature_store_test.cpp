/*
 * Writes feature sets to the configuration table of a test database and loads them back, with
 * Defaults filling in for keys that have no row.
 */
#include "db/feature_store.h"

#include <gtest/gtest.h>

#include "db/sql_interface_config.h"
#include "support/test_database.h"

namespace orvan {
namespace {

class FeatureStore : public testing::Test {
protected:
    const TFeatureSet Defaults{.PosPostings = 3, .AuthorizationSwitch = true};
    test::TTestDatabase Database;
    TSQLInterfaceConfig Config{Database};
};

TEST_F(FeatureStore, AllSixteenBitsSurvive) {
    // The two middle patterns are complements, so each bit is seen both set and clear. The final 0
    // proves that stored zeros win over the defaults.
    for (const uint32_t packed : {0xFFFFu, 0x5A96u, 0xA569u, 0u}) {
        ASSERT_TRUE(StoreFeatures(Config, TFeatureSet::Unpack(packed)));
        EXPECT_EQ(LoadFeatures(Config, Defaults).Pack(), packed);
    }
}

TEST_F(FeatureStore, AKeyOverridesOnlyItsOwnDefault) {
    EXPECT_EQ(LoadFeatures(Config, Defaults), Defaults);
    Config.SetValue("Features", "PosPostings", "1");
    Config.SetValue("Features", "CallLevel", "4");
    Config.SetValue("Features", "PasserBy", "true");
    const TFeatureSet expected{
        .CallLevel = TCallLevel::FlatCalculation, .PosPostings = 1, .PasserBy = true, .AuthorizationSwitch = true};
    EXPECT_EQ(LoadFeatures(Config, Defaults), expected);
}

TEST_F(FeatureStore, AFailedWriteChangesNothing) {
    // The stored 3 equals the default, so an untouched table loads as exactly Defaults.
    Config.SetValue("Features", "PosPostings", "3");
    Database.RefuseWrites("INSERT", "Interface.Config");
    EXPECT_FALSE(StoreFeatures(Config, {}));
    EXPECT_EQ(LoadFeatures(Config, Defaults), Defaults);
}

}  // namespace
}  // namespace orvan
