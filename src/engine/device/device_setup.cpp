#include "engine/device/device_setup.h"

#include <algorithm>

#include "base/json/json.h"
#include "base/log/log.h"
#include "base/text/xstream.h"
#include "base/xml/xxml.h"
#include "model/packet_data.h"

namespace orvan {

namespace {

bool IsXmlName(const xstring& name) {
    return name.Matches(R"(\A[A-Za-z_][A-Za-z0-9_.-]*\z)");
}

void AddSection(XXML& document, std::string_view section, const Json::Value& members) {
    TXmlNode* node = document.AddNode("", section);
    for (const std::string& name : members.getMemberNames()) {
        const Json::Value& value = members[name];
        if (value.isArray() || value.isObject() || !IsXmlName(name))
            continue;
        xstring text = value.isBool() ? Concat(value.asBool()) : xstring(JsonText(value));
        document.AddChild(node, name, text.ReplaceAll("&", "&amp;"));  // All else is escaped in printing.
    }
}

std::string ToXml(const Json::Value& device) {
    if (!JsonMember(device, "Config").isObject())
        return {};
    XXML document;
    for (const char* section : {"Config", "Rat"}) {
        if (const Json::Value& members = JsonMember(device, section); members.isObject())
            AddSection(document, section, members);
    }
    return document.Str();
}

}  // namespace

std::vector<TDeviceSetup> ReadDeviceSetups(const Json::Value& devices, TLog& log) {
    std::vector<TDeviceSetup> setups;
    for (const Json::Value& device : devices) {
        const int64_t number = JsonInt64(device, "ID").value_or(0);
        const std::string name = JsonText(device, "Name");
        const auto skip = [&](std::string_view reason) {
            log.Log(Concat("handler: communication device '", name, "' skipped, devicenumber '", number, "' ", reason),
                    TLevel::Setup);
        };
        if (number <= 0 || number > MaxDeviceNumber)
            skip("out of range");
        else if (std::ranges::find(setups, number, &TDeviceSetup::DeviceNumber) != setups.end())
            skip("already in use");
        else
            setups.push_back({static_cast<uint32_t>(number), name, ToXml(device)});
    }
    return setups;
}

}  // namespace orvan
