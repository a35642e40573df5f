/*
 * Turns a setting's descriptor and stored value into the JSON field that the browser draws, and
 * builds the rows, labels and spacers around it. CompileMeta picks the input element by kind, then
 * adds id, label and value; how the value is read depends on the kind as well. The functions keep
 * no state: each returns a new JSON value or appends to the container it is given.
 */
#include "gui/settings/form.h"

#include "base/text/xstream.h"
#include "db/sql_config.h"
#include "gui/call.h"
#include "gui/settings/descriptors.h"
#include "model/amount.h"
#include "platform/terminal.h"

namespace orvan {
namespace {

using enum TFieldKind;

constexpr const char* DecimalPattern = R"(^\d+(.\d+)?$)";

// The present value.

/// A stored empty text stays empty.
xstring ReadText(const TSQLConfig& config, const TConfigFieldMeta& meta, const TSettingDefault& fallback) {
    // The default may hold any type of the variant; here it becomes text, because the stored value
    // is read as text too.
    const xstring fallbackText = std::visit([](auto value) { return Concat(value); }, fallback);
    return config.GetText(meta.GetSection(), meta.GetName(), fallbackText);
}

/// Reads as the interface does, so a stored empty text gives the default.
Json::Value ReadTyped(const TSQLConfig& config, const TConfigFieldMeta& meta, const TSettingDefault& fallback) {
    const auto read = [&]<class T>(T value) -> Json::Value {
        // The type that the default holds selects the reader: `true` goes to GetBool, a uint16_t
        // 80 to GetValue<uint16_t>.
        if constexpr (std::same_as<T, bool>)
            return config.GetBool(meta.GetSection(), meta.GetName(), value);
        else if constexpr (std::same_as<T, std::string_view>)
            return config.GetValue<xstring>(meta.GetSection(), meta.GetName(), value);
        else
            return config.GetValue<T>(meta.GetSection(), meta.GetName(), value);
    };
    return std::visit(read, fallback);
}

Json::Value ReadValue(const TSQLConfig& config, const TConfigFieldMeta& meta, const TSettingDefault& fallback) {
    // The page gets one asterisk for each character of the password, never the password itself.
    if (meta.Kind == Password)
        return std::string(ReadText(config, meta, fallback).size(), '*');
    if (meta.Kind == Money)
        return TAmount(ReadText(config, meta, fallback)).Format();
    // These kinds show what is stored, even an empty text. The typed read below would put the
    // default in its place.
    if (meta.Kind == Text || (meta.Kind == Choice && !meta.Input.NumericOptions))
        return ReadText(config, meta, fallback);
    return ReadTyped(config, meta, fallback);
}

// The input element.

Json::Value Element(const char* xtype, bool required = false) {
    Json::Value element;
    element["xtype"] = xtype;
    if (required)
        element["required"] = true;
    return element;
}

Json::Value TextField(const TConfigFieldMeta& meta) {
    Json::Value field = Element("textField", meta.Input.Required);
    if (!meta.Input.Hint.empty())
        field["emptyText"] = std::string(meta.Input.Hint);
    return field;
}

Json::Value NumberField(const TConfigFieldMeta& meta) {
    Json::Value field = TextField(meta);
    Json::Value& numeric = field["numeric"];
    // The first member written turns the null `numeric` into an object. The range {10, 80} gives
    // min and max; {-1, 65535} also sets "decimal" and "negative".
    if (const auto [min, max] = meta.Input.Range; min != max) {
        numeric["min"] = min;
        numeric["max"] = max;
        if (min < 0)
            numeric["decimal"] = numeric["negative"] = true;
    }
    if (meta.Kind != Number) {
        field["pattern"] = DecimalPattern;
        numeric["decimal"] = true;
    }
    // Without a range a Number has set no member, and plain `true` still marks the field as
    // numeric.
    if (numeric.isNull())
        numeric = true;
    return field;
}

Json::Value OptionsField(const char* xtype, const TConfigFieldMeta& meta) {
    Json::Value field = Element(xtype);
    // A text that does not parse leaves the field without "data" instead of failing the whole
    // form.
    if (auto options = GetJson(meta.Input.Options))
        field["data"] = std::move(*options);
    if (meta.Kind == Choice && meta.Input.NumericOptions)
        field["numeric"] = true;
    return field;
}

Json::Value InputElement(const TConfigFieldMeta& meta) {
    switch (meta.Kind) {
    case Text:
        return TextField(meta);
    case Number:
    case Decimal:
        return NumberField(meta);
    case Money:
        // A money field is required whatever its descriptor says, and the descriptor's range and
        // hint are left out.
        return NumberField({meta.Key, meta.Label, Money, meta.Groups, {.Required = true}});
    case Switch:
        return Element("checkbox");
    case Radio:
        return OptionsField("radio", meta);
    case Choice:
        return OptionsField("select", meta);
    case Password:
        return Element("textPwd", meta.Input.Required);
    }
    // Reached by a kind outside the enumeration. CompileMeta recognizes the null.
    return {};
}

Json::Value& AddDecoration(Json::Value& container, const char* xtype, std::string_view cssClass, uint16_t xrow) {
    // The reference is to the element inside the container, so AddLabel can complete it in place.
    // The first append creates "items".
    Json::Value& item = container["items"].append(Element(xtype));
    if (!cssClass.empty())
        item["class"] = std::string(cssClass);
    if (xrow != 0)
        item["xrow"] = xrow;
    return item;
}

}  // namespace

Json::Value CompileMeta(const TSQLConfig& config, const TConfigFieldMeta& meta, const TSettingDefault& fallback) {
    Json::Value field = InputElement(meta);
    // Tested before any member is written, because writing one would turn the null into an object.
    if (field.isNull()) {
        platform::PrintErrorLine(Concat("meta compiler unknown object ", meta.Kind));
        return field;
    }
    // "ComServer.Port" becomes "ComServer-Port". Saving reverses this, so both sides must change
    // together.
    field["id"] = xstring(meta.Key).ReplaceAll(".", "-");
    field["label"] = std::string(meta.Label);
    field["value"] = ReadValue(config, meta, fallback);
    return field;
}

Json::Value CreateRow(uint16_t count) {
    Json::Value row = Element("row");
    row["count"] = count;
    Json::Value style;
    style["padding-left"] = "20px";
    // The counter is wider than `count`: a uint16_t could never exceed 65535, and the loop would
    // not end for that count.
    for (int cell = 1; cell <= count; ++cell) {
        Json::Value& styles = row[Concat("xcss-", cell)];
        styles.append(style);
        style["padding-right"] = "30px";
        styles.append(style);
    }
    return row;
}

Json::Value CreateAttr(std::string_view name, std::string_view value) {
    Json::Value attribute;
    attribute[std::string(name)] = std::string(value);
    return attribute;
}

void AddLabel(Json::Value& container, std::string_view label, std::string_view cssClass, uint16_t xrow) {
    AddDecoration(container, "label", cssClass, xrow)["label"] = std::string(label);
}

void AddSpacer(Json::Value& container, std::string_view cssClass, uint16_t xrow) {
    AddDecoration(container, "spacer", cssClass, xrow);
}

}  // namespace orvan
