/*
 * Checks two searches fed with a content in pieces: one reports lines with their numbers, the
 * other offsets. Each test repeats the search with every piece size from one byte to the whole, so
 * a match is cut at each possible place.
 */
#include "gui/files/text_search.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvan {
namespace {

void FeedInPieces(auto& search, std::string_view content, size_t size) {
    for (size_t start = 0; start < content.size(); start += size)
        search.Feed(content.substr(start, size));
}

TEST(TextSearch, LinesAreFoundWhereverThePiecesEnd) {
    using THits = std::vector<std::pair<uint64_t, std::string>>;
    const std::string_view content = "room\r\n\nRoom\nro\nom\na room, a room\nlast room";

    for (size_t size = 1; size <= content.size(); ++size) {
        THits hits;
        TLineSearch search("room", [&](uint64_t number, std::string_view line) { hits.emplace_back(number, line); });
        FeedInPieces(search, content, size);
        // The last line has no line break, so only this call completes it.
        search.Finish();
        EXPECT_EQ(hits, (THits{{1, "room"}, {6, "a room, a room"}, {7, "last room"}})) << size;
    }
}

TEST(TextSearch, OffsetsAreFoundOnceWhereverThePiecesEnd) {
    using namespace std::string_view_literals;
    // The suffix keeps the zero byte in the text. Matches do not overlap: after 0 the search goes
    // on at 3, so the one at 2 is skipped and 4 is next.
    const std::string_view content = "abababa\0ab.abaaba"sv;

    for (size_t size = 1; size <= content.size(); ++size) {
        std::vector<uint64_t> offsets;
        TOffsetSearch search("aba", [&](uint64_t offset) { offsets.push_back(offset); });
        FeedInPieces(search, content, size);
        EXPECT_EQ(offsets, (std::vector<uint64_t>{0, 4, 11, 14})) << size;
    }
}

}  // namespace
}  // namespace orvan
