#include "base/xml/xsoap.h"

#include "platform/terminal.h"

namespace orvan {

namespace {

constexpr std::string_view EmptyEnvelope =
    R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body/></s:Envelope>)";

}  // namespace

xstring XSOAP::GetPrefix() const {
    return GetRootName().TruncateAt(":");
}

xstring XSOAP::GetBodyPath() const {
    const xstring prefix = GetPrefix();
    return prefix + ":Envelope\\" + prefix + ":Body\\";
}

xstring XSOAP::GetFaultName() const {
    return GetPrefix() + ":Fault";
}

bool XSOAP::IsFault() const {
    return FindPath(GetBodyPath(), GetFaultName()) != nullptr;
}

xstring XSOAP::GetFaultCode() const {
    return Get(GetBodyPath() + GetFaultName(), "faultcode");
}

xstring XSOAP::GetFaultString() const {
    return Get(GetBodyPath() + GetFaultName(), "faultstring");
}

void XSOAP::SetFault(uint32_t code, std::string_view text) {
    XSOAP message(EmptyEnvelope);
    TXmlNode* fault = message.AddNode(message.GetBodyPath(), message.GetFaultName());
    message.AddChildNumber(fault, "faultcode", code);
    message.AddChild(fault, "faultstring", text);
    *this = std::move(message);
}

TXmlNode* XSOAP::FindEntryPoint() const {
    TXmlNode* first = FirstChild(FindPath(GetBodyPath()));
    return first && first->GetName().Contains(":") ? FirstChild(first) : first;
}

bool XSOAP::SelectEntryPoint() {
    Cursor = FindEntryPoint();
    return Cursor != nullptr;
}

bool XSOAP::Enter(TXmlNode* child) {
    if (child)
        Cursor = child;
    return child != nullptr;
}

bool XSOAP::EnterChild() {
    return Enter(FirstChild(Cursor));
}

bool XSOAP::EnterChild(std::string_view name) {
    return Cursor && Enter(Cursor->FindChild(name));
}

xstring XSOAP::GetCursorName() const {
    return Cursor ? Cursor->GetName() : xstring();
}

xstring XSOAP::GetCursorValue() const {
    return ValueOf(FirstChild(Cursor));
}

xstring XSOAP::GetCursorValue(std::string_view name) const {
    return Cursor ? Get(Cursor, name) : xstring();
}

xstring XSOAP::Str(TXmlStyle style) const {
    if (!IsValid() || style < TXmlStyle::Document || style > TXmlStyle::Latin1)
        return {};
    if (style == TXmlStyle::Plain) {
        if (const TXmlNode* entryPoint = FindEntryPoint())
            return entryPoint->Str();
        platform::PrintErrorLine("XSOAP::Str PlainXml Entry Point not found");
    }
    if (style != TXmlStyle::Document)
        platform::PrintErrorLine("XSOAP::Str called with unsupported Style: " + xstring(static_cast<int>(style)));
    return XXML::Str(TXmlStyle::Document);
}

}  // namespace orvan
