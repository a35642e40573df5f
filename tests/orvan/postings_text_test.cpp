/*
 * Checks the walk over the raw bytes of a postings file, which calls one callback for a table it
 * can read and another for a corrupted stretch. Walk folds both into a string in the order they
 * come, so a case reads as input and expected trace. Damage has to stay local: good tables around
 * it are still found.
 */
#include "orvan/exchange/postings_text.h"

#include <gtest/gtest.h>

#include <string>

#include "base/xml/xxml.h"

namespace orvan {
namespace {

using namespace std::string_literals;

std::string Table(const std::string& invoice) {
    return "<TH><IN>" + invoice + "</IN></TH>";
}

std::string Root(const std::string& tables) {
    return "<vantor><TBS>" + tables + "</TBS></vantor>";
}

/// The invoice of each table, and "!" for each corrupted stretch.
std::string Walk(const std::string& bytes) {
    std::string found;
    const auto onTable = [&](const XXML& document, const TXmlNode& table) {
        found += document.Get(&table, "IN");
        return true;
    };
    // The walk returns true when no callback has stopped it. The encoding given here is the one
    // that counts, not the one a document declares.
    EXPECT_TRUE(VisitPostings(bytes, "CP1252", {onTable, [&](const xstring&) { found += '!'; }}));
    return found;
}

TEST(PostingsText, FindsEveryTableOrReportsIt) {
    const std::string declaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";
    const std::string a = Root(Table("a"));
    const std::string b = Root(Table("b"));
    const std::string broken = Root("<TH><IN>x</TH>");
    // Take the broken table among others: a is visited, the unclosed one gives a single mark, then
    // c and the next root's b follow, hence a!cb. In the encoding case, the bytes E4 and 80 are
    // two characters in CP1252 but an incomplete sequence in UTF-8. Zero bytes vanish, even the
    // one within the invoice bc.
    const struct {
        const char* Name;
        std::string Bytes;
        std::string Found;
    } cases[] = {
        {"nothing", "", ""},
        {"several documents and roots", a + declaration + b + a + declaration + Root(Table("c") + Table("d")), "abacd"},
        {"names in any case, among others", "<VANTOR><X/><tbs><th><IN>a</IN></th><Y/></tbs></VANTOR>", "a"},
        {"the declared encoding does not count", declaration + Root(Table("\xe4\x80")), "ä€"},
        {"a byte that the encoding lacks", Root("<TH><TB>\x81</TB><IN>a</IN></TH>") + b, "ab"},
        {"a byte order mark", "\xef\xbb\xbf" + declaration + a, "a"},
        {"zero bytes", a + "\0\0"s + Root(Table("b\0c"s)), "abc"},
        {"an end-of-file character", a + "\x1a", "a"},
        {"a broken root between good ones", a + broken + b, "a!b"},
        {"a broken table leaves the others", Root(Table("a") + "<TH><IN>x</TH>" + Table("c")) + b, "a!cb"},
        {"a file cut inside its second table", Root(Table("a") + "<TH><IN>x"), "a!"},
        {"a table cut where the next begins", Root("<TH><IN>x" + Table("a")) + b, "!ab"},
        {"a document that is cut off", declaration + "<vantor><TBS><TH><IN>x" + declaration + b, "!b"},
        {"only the last end tag is missing", "<vantor><TBS>" + Table("a") + "</TBS>", "a"},
        {"capitals and attributes beside a broken root",
         "<VANTOR v=\"1\"><TBS>" + Table("a") + "</TBS></VANTOR >" + broken + b, "a!b"},
        {"a root that has lost its start", "<TBS>" + Table("x") + "</TBS></vantor>" + b, "xb"},
        {"the second piece of a cut file", "</IN><TA>1</TA></TH>" + Table("c") + "</TBS></vantor>", "!c"},
        {"the rest of a table before a root", "x</IN></TH></TBS>" + b, "!b"},
        {"well-formed, but without a root", "<TBS>" + Table("x") + "</TBS>", "!"},
        {"noise without a table", "<THEME> & </vantor>" + b, "b"},
    };
    for (const auto& [name, bytes, found] : cases)
        EXPECT_EQ(Walk(bytes), found) << name;
}

TEST(PostingsText, StopsWhenTold) {
    const std::string two = Root(Table("a") + Table("b"));
    // Both inputs hold four tables, and one ends in a broken stretch. Returning false at the first
    // table must end everything: no second table, and no report of damage further on.
    for (const std::string& bytes : {two + "<?xml?>" + two, two + two + "<broken"}) {
        int tables = 0;
        const auto onTable = [&](const XXML&, const TXmlNode&) { return ++tables < 1; };
        EXPECT_FALSE(VisitPostings(bytes, "", {onTable, [](const xstring& text) { ADD_FAILURE() << text; }}));
        EXPECT_EQ(tables, 1);
    }
}

}  // namespace
}  // namespace orvan
