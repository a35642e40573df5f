#pragma once

#include <json/value.h>

#include <cstdint>
#include <map>
#include <string>

namespace orvan {

class TSQLConfig;
struct TConfigFieldMeta;

/// What decides which tabs and fields a form has.
struct TFormScope {
    bool Admin = false;
    bool Developer = false;
    bool FunctionServer = false;
    bool Postings = false;
    uint32_t DefaultStationNumber = 0;
};

/// Settings by their key.
using TMetaKeys = std::map<std::string, const TConfigFieldMeta*>;

/// The form of all tab pages, with the values that are stored now.
Json::Value BuildSettingsForm(const TSQLConfig& config, const TFormScope& scope);

/// The fields of the file exchange's folders, which the device dialog shows in place of a tab page.
Json::Value BuildExchangeFields(const TSQLConfig& config, const TFormScope& scope);

/// The settings that this form and the device dialog show.
TMetaKeys GetMetaKeys(const TFormScope& scope);

}  // namespace orvan
