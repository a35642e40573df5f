/*
 * Checks how reported values become flags: lists split at an escaped comma alone, RM is stored as
 * NG, and LN keeps its separator.
 */
#include "guests/reported_flags.h"

#include <gtest/gtest.h>

#include "base/xml/xml_flags.h"

namespace orvan {
namespace {

TEST(ReportedFlags, ListsAreSplitAndTheRoomCodeIsKeptFree) {
    TXmlFlags flags;
    AddReportedFlag(flags, "GF", "A, a\\,B");
    AddReportedFlag(flags, "RF", "");
    AddReportedFlag(flags, "RM", "101");
    AddReportedFlag(flags, "LN", "X\\,Y");
    EXPECT_EQ(flags.Str(), "<Flags><GF><GF>A, a</GF><GF>B</GF></GF><RF/><NG>101</NG><LN>X\\,Y</LN></Flags>");
}

}  // namespace
}  // namespace orvan
