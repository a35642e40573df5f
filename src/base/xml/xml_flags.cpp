#include "base/xml/xml_flags.h"

#include "base/text/numbers.h"

namespace orvan {

TXmlFlags::TXmlFlags(std::string_view text) : XXML(text) {
    if (xstring name = GetRootName(); !name.empty())
        RootName = std::move(name);
}

xstring TXmlFlags::Get(std::string_view name) const {
    return Get(RootName, name);
}

bool TXmlFlags::Exist(std::string_view name) const {
    return Exist(RootName, name);
}

xstring TXmlFlags::GetFieldNames() const {
    std::vector<xstring> names;
    for (const TXmlNode* field : Children(FindPath(RootName))) {
        if (!field->GetName().starts_with(PreviousPrefix))
            names.push_back(field->GetName());
    }
    return Join(names, "|");
}

bool TXmlFlags::GetBool(std::string_view name) const {
    return HoldsNonZero(Get(name));
}

int32_t TXmlFlags::GetInt(std::string_view name) const {
    return ReadInt(name).value_or(0);
}

uint32_t TXmlFlags::GetUInt(std::string_view name) const {
    return ReadUInt(name).value_or(0);
}

int64_t TXmlFlags::GetInt64(std::string_view name) const {
    return ReadWholeNumber<int64_t>(Get(name)).value_or(0);
}

std::optional<int32_t> TXmlFlags::ReadInt(std::string_view name) const {
    return ReadInt32(Get(name));
}

std::optional<uint32_t> TXmlFlags::ReadUInt(std::string_view name) const {
    return ReadNumberIfAny<uint32_t>(Get(name));
}

void TXmlFlags::Add(std::string_view name, std::string_view value) {
    Add(RootName, name, value);
}

void TXmlFlags::AddInt(std::string_view name, int32_t value) {
    Add(name, xstring(value));
}

void TXmlFlags::AddUInt(std::string_view name, uint32_t value) {
    Add(name, xstring(value));
}

void TXmlFlags::AddInt64(std::string_view name, int64_t value) {
    Add(name, xstring(value));
}

void TXmlFlags::Set(std::string_view field, std::string_view value) {
    Add((RootName + '\\').append(field), field, value);
}

void TXmlFlags::Replace(std::string_view name, std::string_view value) {
    XXML::Set(RootName, name, value);
}

void TXmlFlags::ReplaceInt(std::string_view name, int32_t value) {
    Replace(name, xstring(value));
}

void TXmlFlags::Remove(std::string_view name) {
    Remove(RootName, name);
}

}  // namespace orvan
