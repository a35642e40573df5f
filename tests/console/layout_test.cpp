/*
 * Checks how console tables are laid out: TTextTable builds padded rows cell by cell,
 * GetColumnWidths shares the screen among a query's columns, and FitToWidth cuts or fills one
 * text.
 */
#include <gmock/gmock.h>

#include "console/result_layout.h"
#include "console/text_table.h"
#include "support/test_database.h"

namespace orvan {
namespace {

using testing::ElementsAre;

// A width includes its space, so five leave four characters; the space is in front on the
// left-aligned column and behind on the right-aligned one. A full row ends itself, so the EndRow
// after "7" adds an empty line.
TEST(TextTable, CellsAreCutAndPaddedAndControlTextTakesNoWidth) {
    TTextTable table({{"no", 5, 1}, {"count", 5, 1, TTextTable::TAlignment::Right}});
    table.AddCells({"abcdefg", "123456"});
    table.AddCell("a", "<", ">");
    table.AddCell("7");
    table.EndRow();
    table.AddCell("half");
    table.EndRow();
    table.AddCell("next");

    EXPECT_EQ(table.GetHeader(), " no  coun \r\n");
    EXPECT_EQ(table.GetBody(), " abcd1234 \r\n< a   >   7 \r\n\r\n half\r\n next");
}

TEST(TextTable, AHiddenColumnTakesNoWidthButItsCellsStillCount) {
    TTextTable table({{"no", 3}, {"secret", 6, 1, TTextTable::TAlignment::Hidden}, {"x", 2}});
    table.AddCells({"1", "abc", "2"});

    EXPECT_EQ(table.GetHeader(), "no x \r\n");
    EXPECT_EQ(table.GetBody(), "1  2 \r\n");
}

TEST(ResultLayout, ColumnsGrowOrShrinkWithTheScreenButNeverVanish) {
    test::TTestDatabase database;
    const auto result = database.Query("SELECT 1 AS id, printf('%50d', 1) AS b, printf('%30d', 1) AS c");
    // At 92 every column gets two spare places, at 91 none.
    EXPECT_THAT(GetColumnWidths(result, 92), ElementsAre(4, 52, 32));
    EXPECT_THAT(GetColumnWidths(result, 91), ElementsAre(2, 50, 30));
    EXPECT_THAT(GetColumnWidths(result, 40), ElementsAre(2, 17, 18));
    EXPECT_THAT(GetColumnWidths(result, 2), ElementsAre(1, 1, 1));
}

TEST(ResultLayout, ACellKeepsItsScreenWidthAndItsCharactersWhole) {
    EXPECT_EQ(FitToWidth("Müller", 8), "Müller  ");
    EXPECT_EQ(FitToWidth("Müller", 2), "M ");
    // The cut counts bytes, the padding characters: seven bytes hold two whole euro signs, then
    // five spaces follow.
    EXPECT_EQ(FitToWidth("€€€", 7), "€€     ");
    EXPECT_EQ(FitToWidth("€", 1), " ");
    EXPECT_EQ(FitToWidth("M\xfcller \xe4", 9), "M\xfcller \xe4 ");
}

}  // namespace
}  // namespace orvan
