#include "model/feature_set.h"

#include <array>
#include <tuple>
#include <type_traits>

namespace orvan {
namespace {

constexpr uint32_t Level = 3;
constexpr uint32_t Flag = 1;

template <class T>
struct TBoundField {
    T TFeatureSet::*Member;
    TFeatureField Field;
};

template <class T>
constexpr TBoundField<T> Bind(T TFeatureSet::*member, std::string_view key, int firstBit) {
    return {member, {key, firstBit, std::is_same_v<T, bool> ? Flag : Level}};
}

constexpr std::tuple Layout{
    Bind(&TFeatureSet::SpareLevel, "SpareLevel", 0),
    Bind(&TFeatureSet::CallLevel, "CallLevel", 2),
    Bind(&TFeatureSet::PosPostings, "PosPostings", 4),
    Bind(&TFeatureSet::PasserBy, "PasserBy", 6),
    Bind(&TFeatureSet::BillPreview, "BillPreview", 7),
    Bind(&TFeatureSet::WakeupCalls, "WakeupCalls", 8),
    Bind(&TFeatureSet::GuestMessages, "GuestMessages", 9),
    Bind(&TFeatureSet::RoomStatus, "RoomStatus", 10),
    Bind(&TFeatureSet::Spare11, "Spare11", 11),
    Bind(&TFeatureSet::CallFeature, "CallFeature", 12),
    Bind(&TFeatureSet::AuthorizationSwitch, "AuthorizationSwitch", 13),
    Bind(&TFeatureSet::Spare14, "Spare14", 14),
    Bind(&TFeatureSet::Spare15, "Spare15", 15),
};

template <class TVisitor>
void ForEachField(TVisitor visit) {
    std::apply([&](const auto&... bound) { (visit(bound), ...); }, Layout);
}

}  // namespace

uint32_t TFeatureSet::Pack() const {
    uint32_t packed = 0;
    ForEachField([&](const auto& bound) { packed |= bound.Field.Place(static_cast<uint32_t>(this->*bound.Member)); });
    return packed;
}

TFeatureSet TFeatureSet::Unpack(uint32_t packed) {
    TFeatureSet features;
    ForEachField([&]<class T>(const TBoundField<T>& bound) {
        features.*bound.Member = static_cast<T>(bound.Field.Extract(packed));
    });
    return features;
}

std::span<const TFeatureField> FeatureFields() {
    static constexpr auto fields = std::apply([](const auto&... bound) { return std::array{bound.Field...}; }, Layout);
    return fields;
}

}  // namespace orvan
