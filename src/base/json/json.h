#pragma once

#include <json/value.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvan {

/// Deeper nesting is a parse error.
inline constexpr int MaxJsonDepth = 256;

/// The first value of the text, or nothing when it is malformed. Comments are skipped. Never throws.
std::optional<Json::Value> ParseJson(std::string_view text);

/// The same, but nothing unless the value is an object.
std::optional<Json::Value> ParseJsonObject(std::string_view text);

/// One line without blanks and without a line end. All but ASCII is written as \u escapes; a text that is not UTF-8
/// is taken for Latin-1.
std::string CompactJson(Json::Value value);

// JsonCpp's own accessors throw on a value of the wrong type or range. These never do, whatever `object` is: a member
// that is missing or does not fit gives nothing, so write JsonInt(body, "id").value_or(0).

/// The member, or the null value.
const Json::Value& JsonMember(const Json::Value& object, std::string_view name);

/// A text member.
std::optional<std::string> JsonString(const Json::Value& object, std::string_view name);

/// A boolean member, or a number taken as "is not 0".
std::optional<bool> JsonBool(const Json::Value& object, std::string_view name);

/// A whole number in the type's range. Texts of digits do not count.
std::optional<int32_t> JsonInt(const Json::Value& object, std::string_view name);
std::optional<uint32_t> JsonUInt(const Json::Value& object, std::string_view name);
std::optional<int64_t> JsonInt64(const Json::Value& object, std::string_view name);

/// Any text, number or boolean ("true", "false") as text; empty for null, arrays and objects.
std::string JsonText(const Json::Value& value);
std::string JsonText(const Json::Value& object, std::string_view name);

}  // namespace orvan
