/*
 * Moves a TFeatureSet to and from the configuration field by field, with the packed number as the
 * form between the two.
 */
#include "db/feature_store.h"

#include <algorithm>

#include "db/sql_config.h"

namespace orvan {
namespace {

constexpr std::string_view Section = "Features";

uint32_t ReadField(const TSQLConfig& config, const TFeatureField& field, uint32_t fallback) {
    if (field.Max == 1)
        return config.GetBool(Section, field.Key, fallback != 0) ? 1 : 0;
    // Read at 64 bits so that the clamp comes before the narrowing: with a Max of 3, -1 gives 0
    // and 7 gives 3.
    const auto level = config.GetValue<int64_t>(Section, field.Key, fallback);
    return static_cast<uint32_t>(std::clamp<int64_t>(level, 0, field.Max));
}

}  // namespace

TFeatureSet LoadFeatures(const TSQLConfig& config, const TFeatureSet& defaults) {
    const auto lock = config.Lock();
    uint32_t packed = 0;
    for (const TFeatureField& field : FeatureFields())
        packed |= field.Place(ReadField(config, field, field.Extract(defaults.Pack())));
    return TFeatureSet::Unpack(packed);
}

bool StoreFeatures(TSQLConfig& config, const TFeatureSet& features) {
    auto transaction = config.BeginTransaction();
    for (const TFeatureField& field : FeatureFields()) {
        // Leaving here skips the commit, so the keys already set do not stay.
        if (!config.SetNumber(Section, field.Key, field.Extract(features.Pack())))
            return false;
    }
    return transaction.Commit();
}

}  // namespace orvan
