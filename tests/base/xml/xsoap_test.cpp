#include "base/xml/xsoap.h"

#include <gtest/gtest.h>

#include "base/xml/xml_flags.h"

namespace orvan {
namespace {

xstring Envelope(const std::string& body) {
    return "<soap:Envelope><soap:Header/><soap:Body>" + body + "</soap:Body></soap:Envelope>";
}

TEST(Soap, TheEntryPointLiesInsideAPrefixedElement) {
    const std::string call = "<Call><TAN>7</TAN><Guest><Name>Ada</Name></Guest></Call>";
    for (const std::string& body : {call, "<m:Dispatch>" + call + "</m:Dispatch>"}) {
        XSOAP message(Envelope(body));
        EXPECT_FALSE(message.IsFault());
        ASSERT_TRUE(message.SelectEntryPoint());
        EXPECT_EQ(message.GetCursorName(), "Call");
        EXPECT_EQ(message.GetCursorValue("TAN"), "7");
        EXPECT_EQ(message.GetCursorValue("tan"), "");
        EXPECT_FALSE(message.EnterChild("guest"));
        EXPECT_TRUE(message.EnterChild("Guest"));
        EXPECT_EQ(message.Str(TXmlStyle::Plain), call);
        EXPECT_EQ(message.GetCursorValue(), "Ada");
    }
}

TEST(Soap, WithoutAnEntryPointTheWholeMessageIsPrinted) {
    for (const xstring& text : {Envelope("<m:Empty/>"), xstring("<Envelope><Body><Call/></Body></Envelope>")}) {
        XSOAP message(text);
        EXPECT_FALSE(message.SelectEntryPoint());
        EXPECT_FALSE(message.EnterChild());
        testing::internal::CaptureStderr();
        EXPECT_EQ(message.Str(TXmlStyle::Plain), text);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "XSOAP::Str PlainXml Entry Point not found\nXSOAP::Str called with unsupported Style: 1\n");
    }
}

TEST(Soap, AFaultReadsBack) {
    XSOAP message(Envelope("<Call/>"));
    message.SetFault(1001, "a < b");
    const xstring text = message.Str(TXmlStyle::Document);
    EXPECT_EQ(text, R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><s:Fault>)"
                    "<faultcode>1001</faultcode><faultstring>a &lt; b</faultstring></s:Fault></s:Body></s:Envelope>");

    const XSOAP received(text);
    EXPECT_TRUE(received.IsFault());
    EXPECT_EQ(received.GetFaultCode(), "1001");
    EXPECT_EQ(received.GetFaultString(), "a < b");

    const XSOAP damaged(text + "junk");
    EXPECT_TRUE(damaged.IsFault());
    EXPECT_EQ(damaged.GetFaultCode(), "");
}

TEST(Soap, AValueOfAWindowsReplySurvivesInStoredFlags) {
    XSOAP reply(
        Envelope("<Guest><Name>\x80\x80 B&#228;r &amp; Co</Name></Guest>").DecodeNumericEntities("UTF-8", "CP1252"));
    ASSERT_TRUE(reply.SelectEntryPoint());
    TXmlFlags flags;
    flags.Add("GN", reply.GetCursorValue("Name"));
    EXPECT_EQ(TXmlFlags(flags.Str()).Get("GN"), "€€ Bär & Co");
}

}  // namespace
}  // namespace orvan
