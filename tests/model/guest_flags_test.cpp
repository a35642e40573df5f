/*
 * Checks how the stored flags of a guest are merged with newly reported ones, and how a display
 * name is filled from them.
 */
#include "model/guest_flags.h"

#include <gtest/gtest.h>

namespace orvan {
namespace {

TXmlFlags Flags(const std::string& fields) {
    return TXmlFlags("<Flags>" + fields + "</Flags>");
}

TEST(GuestFlags, AnUpdateNamesWhatChangedAndKeepsTheValuesBefore) {
    const auto stored = Flags("<LN>Old</LN><FN>Ann</FN><CL>50</CL><GF><GF>A</GF></GF><PREVIOUS_FN>An</PREVIOUS_FN>");
    const auto reported = Flags("<LN>New</LN><FN>Ann</FN><GF><GF>A</GF><GF>B</GF></GF><KN>7</KN><BA/>");

    // LN and GF differ, KN is new and CL is no longer reported, so it comes last. BA is new but
    // empty and thus no change. FN is unchanged and keeps its earlier previous value.
    const TFlagsUpdate update = UpdateFlags(stored, reported);
    EXPECT_EQ(Join(update.ChangedCodes, "|"), "LN|GF|KN|CL");
    EXPECT_EQ(update.Flags.GetFieldNames(), "LN|FN|GF|KN|BA");
    EXPECT_EQ(update.Flags.Get("PREVIOUS_LN"), "Old");
    EXPECT_EQ(update.Flags.Get("PREVIOUS_FN"), "An");
    EXPECT_EQ(update.Flags.Get("PREVIOUS_CL"), "50");
    EXPECT_EQ(update.Flags.Get("Flags\\PREVIOUS_GF", "GF"), "A");
    EXPECT_FALSE(update.Flags.Exist("PREVIOUS_KN"));

    // The same report again must change nothing, or each repetition would overwrite the previous
    // values.
    const TFlagsUpdate again = UpdateFlags(TXmlFlags(update.Flags.Str()), reported);
    EXPECT_TRUE(again.ChangedCodes.empty());
    EXPECT_EQ(again.Flags.Str(), update.Flags.Str());
}

TEST(GuestFlags, AValueThatStoringAltersIsNoChange) {
    // The stored side has been printed and loaded, the reported one has not, so a plain comparison
    // could differ in blanks or entities.
    TXmlFlags reported;
    reported.Add("LN", " Smith &amp; Sons ");
    EXPECT_TRUE(UpdateFlags(TXmlFlags(reported.Str()), reported).ChangedCodes.empty());
}

TEST(GuestFlags, FillADisplayTemplate) {
    // A code is two letters, so the "s" in "$LNs" is text. Unknown codes vanish, outer blanks are
    // trimmed, and a "$LN" inside a value is not expanded again.
    const auto flags = Flags("<LN>O'Neil</LN><FN>Ann</FN><CN>Ca$LN</CN>");
    const std::pair<const char*, const char*> cases[] = {
        {"$AD $LN, $FN ($RN)", "O'Neil, Ann (4711)"},
        {"$FN$LNs", "AnnO'Neils"},
        {"$CN $LN", "Ca$LN O'Neil"},
        {" 5 $ or more$", "5 $ or more$"},
    };
    for (const auto& [displayTemplate, name] : cases)
        EXPECT_EQ(ExpandDisplayTemplate(displayTemplate, flags, 4711), name);
}

}  // namespace
}  // namespace orvan
