// An XML text from the PMS, a till or the connector.

#include <algorithm>

#include "base/xml/xml_depth.h"
#include "base/xml/xsoap.h"
#include "fuzz/fuzz.h"

namespace orvan::fuzz {
namespace {

/// Far below the real limit, so that short inputs reach it.
constexpr int ShallowDepth = 3;

/// Of `node` and its later siblings.
int DepthFrom(const XXML& document, const TXmlNode* node) {
    int depth = 0;
    for (; node; node = document.NextNode(node))
        depth = std::max(depth, 1 + DepthFrom(document, document.FirstChild(node)));
    return depth;
}

int DepthOf(const XXML& document) {
    return DepthFrom(document, document.Find("", document.GetRootName()));
}

void CheckPrinting(const XXML& document) {
    const xstring printed = document.Str();
    const XXML reloaded(printed);
    Require(reloaded.IsValid() && DepthOf(reloaded) == DepthOf(document), "a printed document loads again");
    Require(XXML(document).Str() == printed, "a copy prints the same");
}

/// Only the scan for the depth keeps the recursive parser from overrunning the stack, so the two must agree.
void CheckDepthScan(std::string_view text, const XXML& document) {
    text = text.substr(0, text.find('\0'));
    const bool passes = LengthWithinXmlDepth(text, ShallowDepth) == text.size();
    Require(passes == (DepthOf(document) <= ShallowDepth), "the scan sees the depth that the parser sees");
}

void CheckSoap(XSOAP& message) {
    if (message.IsFault()) {
        XSOAP answer;
        answer.SetFault(1, message.GetFaultCode() + message.GetFaultString());
        Require(XSOAP(answer.Str(TXmlStyle::Document)).IsFault(), "a fault reads back as one");
    }
    if (message.SelectEntryPoint())
        Require(XXML(message.Str(TXmlStyle::Plain)).IsValid(), "an entry point is a document of its own");
}

void CheckAsValue(std::string_view value) {
    XXML document;
    document.AddNodeWithAttr("outer", "inner", value, "attribute", value);
    const XXML reloaded(document.Str());
    Require(reloaded.Exist("outer", "inner") && DepthOf(reloaded) == 2, "no value becomes markup");
}

}  // namespace

void Examine(std::string_view input) {
    XSOAP document(input);
    if (document.IsValid()) {
        CheckPrinting(document);
        CheckDepthScan(input, document);
    }
    // References are resolved at each load, and ampersands printed bare.
    if (input.find('&') == input.npos)
        Require(XXML(document.XXML::Str()).Str() == document.XXML::Str(), "loading and printing again changes nothing");
    CheckSoap(document);
    CheckAsValue(input);
}

}  // namespace orvan::fuzz
