#include "base/xml/xxml.h"

#include <gtest/gtest.h>

#include "base/exception.h"

namespace orvan {
namespace {

TEST(XmlPaths, LevelsMatchExactlyAndTheLastNameInAnyCase) {
    const XXML document("<A><b><c>1</c></b><d/></A>");
    EXPECT_EQ(document.Get("A\\b", "C"), "1");
    EXPECT_EQ(document.Get("\\A\\\\b\\", "c"), "1");
    EXPECT_FALSE(document.Exist("A\\B", "c"));
    EXPECT_FALSE(document.Exist("a\\b", "c"));
    EXPECT_FALSE(document.Exist("A", ""));
    EXPECT_EQ(document.GetChildNames("A", "|"), "b|d");
    EXPECT_EQ(document.GetChildNames("missing", "|"), "");

    // Only the first top-level element that matches in any case is considered.
    EXPECT_FALSE(XXML("<flags/><Flags><x/></Flags>").Exist("Flags", "x"));
}

TEST(XmlPaths, OnlyFindSeesTheTopLevel) {
    const XXML document("<A>1</A><B/><a>2</a>");
    for (const char* path : {"", "\\"}) {
        EXPECT_FALSE(document.Exist(path, "A"));
        EXPECT_EQ(document.Get(document.Find(path, "a")), "1");
        EXPECT_EQ(document.FindAll(path, "A").size(), 2u);
        EXPECT_EQ(document.GetChildNames(path, ","), "A,B,a");
    }
}

TEST(XmlPaths, WritersCreateLevelsAndAlwaysAppend) {
    XXML document;
    document.AddInt("A\\B", "C", INT32_MIN);
    document.AddUInt("A\\B", "C", UINT32_MAX);
    document.AddText("\\", "-RM");
    document.Add("", "Z", "z");
    document.AddNodeWithAttr("Z", "", "", "k", "v");
    EXPECT_EQ(document.AddNode("never", ""), nullptr);
    EXPECT_EQ(document.Str(), R"(<A><B><C>-2147483648</C><C>4294967295</C></B><-RM/></A><Z k="v">z</Z>)");

    document.Load("<A><b/></A>");
    document.Add("A\\B", "c", "1");
    EXPECT_EQ(document.Str(), "<A><b><c>1</c></b><B/></A>");
}

TEST(XmlPaths, SetReplacesTheFirstMatchAndMovesToTheEnd) {
    XXML document("<A><x>1</x><y><z/></y><x>2</x></A><B/>");
    document.Set("A", "X", "3");
    EXPECT_EQ(document.Str(), "<A><y><z/></y><x>2</x><X>3</X></A><B/>");

    document.Remove("A", "missing");
    document.Remove("A", "x");
    document.Remove("A", "x");
    document.Remove("b");
    document.Set("A", "y", "4");
    EXPECT_EQ(document.Str(), "<A><y>4</y></A>");
}

TEST(XmlNodes, WalkingIgnoresCaseAndReadingDoesNot) {
    const XXML document(R"(<L a="1" b=" 2 "><I>one</I><x><y/></x><i>two</i></L>)");
    const TXmlNode* list = document.Find("", "L");
    const TXmlNode* second = document.NextNode(document.FirstChild(list, "i"), "I");
    EXPECT_EQ(document.Get(second), "two");
    EXPECT_EQ(document.NextNode(second), nullptr);
    EXPECT_EQ(document.Children(list).size(), 3u);

    EXPECT_EQ(document.Get(list, "i"), "two");
    EXPECT_FALSE(document.Exist(list, "X"));
    EXPECT_EQ(document.GetAttr(list), "1");
    EXPECT_EQ(document.GetAttr(list, "b"), " 2 ");
    EXPECT_EQ(document.GetAttr(list, "B"), "");
    EXPECT_EQ(document.GetXml(list, "x"), "<x><y/></x>");
}

TEST(XmlNodes, AMissingNodeIsRefusedByReadersAndPassedOnByWalkers) {
    XXML document;
    TXmlNode* none = document.Find("A", "b");
    EXPECT_EQ(document.FirstChild(none, "c"), nullptr);
    EXPECT_EQ(document.AddNode(none, "c"), nullptr);
    EXPECT_THROW(document.Get(none, "c"), TMyException);
    EXPECT_THROW(document.GetAttr(none, "c"), TMyException);
    EXPECT_THROW(document.AddAttr(none, "c", "1"), TMyException);
}

TEST(XmlCursor, ReadsTheSelectedElementUntilTheNextLoad) {
    XXML document("<Reply><TAN>7</TAN><Guest><Name>Ada</Name></Guest></Reply>");
    ASSERT_TRUE(document.Select("\\"));
    EXPECT_EQ(document.GetTag("tan"), "7");
    ASSERT_TRUE(document.Select("Reply", "guest"));
    EXPECT_TRUE(document.ExistTag("Name"));

    document.Load(document.Str());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(document.ExistTag("Name"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Exist Tag:Name called, null pointer\n");
}

TEST(XmlDocument, CopiesAndMovesShareNothing) {
    XXML first(R"(<A k="v"><b>&amp;lt;</b></A>)");
    XXML copy;
    copy = first;
    XXML moved(std::move(first));
    moved.Set("A", "b", "changed");
    copy.Add("A", "c", "");
    EXPECT_EQ(copy.Get("A", "b"), "&lt;");
    EXPECT_EQ(copy.Str(), R"(<A k="v"><b>&lt;</b><c/></A>)");
    EXPECT_EQ(moved.Str(), R"(<A k="v"><b>changed</b></A>)");
}

TEST(XmlText, LoadsAndPrints) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- note --><a>  x\r\n</a>", "<a>x</a>"},
        {"<a>A &amp; B &auml; &#228;&#xE4;</a>", "<a>A & B &auml; ää</a>"},
        {"<a>&lt;&gt;\"'</a>", "<a>&lt;&gt;&quot;&apos;</a>"},
        {R"(<a p="it's" q='"x&apos;'></a>)", R"(<a p="it's" q='"x&apos;'/>)"},
        {"<a>one<b/>two</a>", "<a><b/></a>"},
        {"<a><![CDATA[dropped]]></other>", "<a/>"},
        {"<a> &#32;</a>", "<a/>"},
        {"<a>x&#0;y</a>", "<a>x</a>"},
    };
    for (const auto& [text, printed] : cases) {
        const XXML document(text);
        EXPECT_TRUE(document.IsValid()) << text;
        EXPECT_EQ(document.Str(), printed);
    }
}

TEST(XmlText, StylesFrameTheDocument) {
    const XXML document("<a/>");
    EXPECT_EQ(document.Str(TXmlStyle::Soap),
              "<?xml version=\"1.0\"?>\r"
              "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">\r"
              "<SOAP-ENV:Body>\r<a/>\r</SOAP-ENV:Body>\r</SOAP-ENV:Envelope>\r\n");
    EXPECT_EQ(document.Str(TXmlStyle::Utf8), R"(<?xml version="1.0" encoding="UTF-8"?><a/>)");
    EXPECT_EQ(document.Str(TXmlStyle::Latin1), R"(<?xml version="1.0" encoding="iso8859-1"?><a/>)");
    EXPECT_EQ(document.Str(TXmlStyle{5}), "");
}

TEST(XmlText, AnInvalidDocumentReadsAsEmptyButKeepsItsRootName) {
    XXML document;
    EXPECT_FALSE(document.Load("<A><b>1</b></A><C><d>"));
    EXPECT_EQ(document.GetRootName(), "A");
    EXPECT_EQ(document.Get("A", "b"), "");
    EXPECT_EQ(document.Find("", "A"), nullptr);
    EXPECT_FALSE(document.Select("\\"));
    EXPECT_EQ(document.Str(TXmlStyle::Soap), "");
    EXPECT_TRUE(document.Load(""));
}

TEST(XmlText, ABrokenNumericReferenceSurvivesStoring) {
    for (const char* value : {"Table &#5 x", "&#", "&#;", "&#x;", "&#0;", "&#X41;", "&#1a;", "&#-1;", "&#1114112;",
                              "&#99999999999999999999;", "&&#&#"}) {
        XXML document;
        document.AddNodeWithAttr("A", "b", value, "k", value);
        const XXML stored(document.Str());
        EXPECT_EQ(stored.Get("A", "b"), value);
        EXPECT_EQ(stored.GetAttr(stored.Find("A", "b"), "k"), value);
    }

    XXML document;
    document.Add("", "a", "&#228; &#xE4; & co");
    EXPECT_EQ(document.Str(), "<a>&#228; &#xE4; & co</a>");
}

std::string Nested(std::string_view opening, int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += opening;
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

TEST(XmlText, NestingIsBoundedHoweverItIsDisguised) {
    // Each opens exactly one element.
    for (const char* opening : {"<a>", "<a k='/>' l = \"</a>\">", "<a k='<a>'>", "<a'>", "<a='>", "<a k'=\"/>\">",
                                "<a><!--></a>-->", "<a><!--<a>-->", "<a><![CDATA[></a><a><a>]]>", "<a><?pi ></a>?>",
                                "<a><!DOCTYPE x [[]></a>]>", "<a><!DOCTYPE[>", "<a><!x </a>"}) {
        EXPECT_TRUE(XXML(Nested(opening, XXML::MaxDepth)).IsValid()) << opening;
        EXPECT_FALSE(XXML(Nested(opening, XXML::MaxDepth + 1)).IsValid()) << opening;
    }
    EXPECT_FALSE(XXML(Nested("<a>", 100'000)).IsValid());
    EXPECT_TRUE(XXML(Nested("<a><b/><b k='1'/><b></b>", XXML::MaxDepth - 1)).IsValid());
}

}  // namespace
}  // namespace orvan
