#include "base/hash/uuid.h"

#include "base/hash/digest.h"

namespace orvan {
namespace {

// Changing this would lose the stored settings of every installation.
constexpr TUuid ProgramNamespace = {0x0A, 0x85, 0x33, 0x6D, 0xAF, 0xF6, 0x42, 0x67,
                                    0xAE, 0xC8, 0xC1, 0x24, 0x45, 0x94, 0xE7, 0x13};

constexpr size_t VersionByte = 6;
constexpr size_t VariantByte = 8;

std::string_view Bytes(const TUuid& uuid) {
    return {reinterpret_cast<const char*>(uuid.data()), uuid.size()};
}

}  // namespace

xstring CreateUuidFromString(std::string_view name) {
    return name.empty() ? xstring() : UuidToText(CreateNameBasedUuid(ProgramNamespace, name));
}

TUuid CreateNameBasedUuid(const TUuid& nameSpace, std::string_view name) {
    TSha1 digest;
    digest.Input(Bytes(nameSpace));
    digest.Input(name);

    TUuid uuid{};
    digest.ResultHex().copy(reinterpret_cast<char*>(uuid.data()), uuid.size());
    uuid[VersionByte] = (uuid[VersionByte] & 0x0F) | 0x50;
    uuid[VariantByte] = (uuid[VariantByte] & 0x3F) | 0x80;
    return uuid;
}

xstring UuidToText(const TUuid& uuid) {
    xstring text = BytesToHex(Bytes(uuid));
    for (const size_t dash : {8, 13, 18, 23})
        text.insert(dash, 1, '-');
    return text;
}

}  // namespace orvan
