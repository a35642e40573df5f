#include "base/json/json.h"

#include <json/reader.h>
#include <json/writer.h>

#include <memory>

#include "base/text/encoding.h"

namespace orvan {

namespace {

std::unique_ptr<Json::CharReader> MakeReader() {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["allowTrailingCommas"] = false;
    builder["stackLimit"] = MaxJsonDepth;
    return std::unique_ptr<Json::CharReader>(builder.newCharReader());
}

template <class T>
std::optional<T> MemberAs(const Json::Value& object, std::string_view name) {
    const Json::Value& member = JsonMember(object, name);
    return member.is<T>() ? std::optional(member.as<T>()) : std::nullopt;
}

/// The writer would take the bytes of another code page for UTF-8, and swallow the characters behind them.
void MakeUtf8(Json::Value& value) {
    if (value.isString() && !IsUtf8(value.asString()))
        value = xstring(value.asString()).Recode(TRecode::Latin1ToUtf8);
    for (Json::Value& member : value)
        MakeUtf8(member);
}

}  // namespace

std::optional<Json::Value> ParseJson(std::string_view text) {
    try {
        Json::Value value;
        if (!text.empty() && MakeReader()->parse(text.data(), text.data() + text.size(), &value, nullptr))
            return value;
    } catch (const Json::Exception&) {
        // The reader reports too deep a nesting this way.
    }
    return std::nullopt;
}

std::optional<Json::Value> ParseJsonObject(std::string_view text) {
    auto value = ParseJson(text);
    if (value && !value->isObject())
        value.reset();
    return value;
}

std::string CompactJson(Json::Value value) {
    MakeUtf8(value);
    Json::FastWriter writer;
    writer.omitEndingLineFeed();
    return writer.write(value);
}

const Json::Value& JsonMember(const Json::Value& object, std::string_view name) {
    const Json::Value* member = object.isObject() ? object.find(name.data(), name.data() + name.size()) : nullptr;
    return member ? *member : Json::Value::nullSingleton();
}

std::optional<std::string> JsonString(const Json::Value& object, std::string_view name) {
    return MemberAs<std::string>(object, name);
}

std::optional<bool> JsonBool(const Json::Value& object, std::string_view name) {
    const Json::Value& member = JsonMember(object, name);
    return member.isBool() || member.isNumeric() ? std::optional(member.asBool()) : std::nullopt;
}

std::optional<int32_t> JsonInt(const Json::Value& object, std::string_view name) {
    return MemberAs<int32_t>(object, name);
}

std::optional<uint32_t> JsonUInt(const Json::Value& object, std::string_view name) {
    return MemberAs<uint32_t>(object, name);
}

std::optional<int64_t> JsonInt64(const Json::Value& object, std::string_view name) {
    return MemberAs<int64_t>(object, name);
}

std::string JsonText(const Json::Value& value) {
    return value.isArray() || value.isObject() ? std::string() : value.asString();
}

std::string JsonText(const Json::Value& object, std::string_view name) {
    return JsonText(JsonMember(object, name));
}

}  // namespace orvan
