#pragma once

#include "model/feature_set.h"

namespace orvan {

class TSQLConfig;

/// Reads the section "Features", which has one key for each field. A missing or empty key keeps its default, and a
/// level outside 0 to 3 counts as the nearest of them.
TFeatureSet LoadFeatures(const TSQLConfig& config, const TFeatureSet& defaults);

/// Writes all keys or, returning false, none.
bool StoreFeatures(TSQLConfig& config, const TFeatureSet& features);

}  // namespace orvan
