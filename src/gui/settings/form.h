#pragma once

#include <json/value.h>

#include <cstdint>
#include <string_view>
#include <variant>

// The building blocks of the document from which the browser application draws the settings.

namespace orvan {

class TSQLConfig;
struct TConfigFieldMeta;

/// What a setting without a stored value counts as. Its type is also the type that the stored text is read as.
using TSettingDefault = std::variant<std::string_view, bool, int32_t, uint32_t, uint16_t>;

/// The input field of a setting, with its present value. Null, and a line on standard error, for an unknown kind.
Json::Value CompileMeta(const TSQLConfig& config, const TConfigFieldMeta& meta, const TSettingDefault& fallback);

/// A container of `count` cells side by side. Each of its "items" names its cell in "xrow", from 1.
Json::Value CreateRow(uint16_t count);

/// An entry of a field's "attr".
Json::Value CreateAttr(std::string_view name, std::string_view value);

// An empty class and the cell 0 are left out.

void AddLabel(Json::Value& container, std::string_view label, std::string_view cssClass, uint16_t xrow);
void AddSpacer(Json::Value& container, std::string_view cssClass, uint16_t xrow);

}  // namespace orvan
