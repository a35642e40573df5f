/*
 * Checks that each feature field packs into its own place in a word and that unpacking loses none
 * of the lower 16 bits.
 */
#include "model/feature_set.h"

#include <gtest/gtest.h>

namespace orvan {
namespace {

TEST(FeatureSet, PacksEveryFieldIntoItsOwnBits) {
    const std::pair<TFeatureSet, uint32_t> cases[] = {
        {{.CallLevel = TCallLevel::FullCalculation}, 0x0008},
        {{.PosPostings = 3}, 0x0030},
        {{.PasserBy = true}, 0x0040},
        {{.BillPreview = true}, 0x0080},
        {{.WakeupCalls = true}, 0x0100},
        {{.GuestMessages = true}, 0x0200},
        {{.RoomStatus = true}, 0x0400},
        {{.CallFeature = true}, 0x1000},
        {{.AuthorizationSwitch = true}, 0x2000},
    };
    for (const auto& [features, packed] : cases)
        EXPECT_EQ(features.Pack(), packed);
    // This includes bits that no case above names. The last pass, 0x10000, lies beyond the word
    // and must be dropped.
    for (uint32_t bit = 1; bit <= 0x10000; bit <<= 1)
        EXPECT_EQ(TFeatureSet::Unpack(bit).Pack(), bit & 0xFFFF);
}

}  // namespace
}  // namespace orvan
