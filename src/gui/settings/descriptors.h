#pragma once

#include <cstdint>
#include <string_view>

namespace orvan {

enum class TFieldKind { Text = 1, Number, Switch, Radio, Choice, Password, Decimal, Money };

/// The parts of the interface that must read a setting again when it has been written. A setting's groups are a mask.
struct TSettingGroup {
    enum TBit : uint32_t {
        Passive = 1,      ///< Read where it is used.
        ConsolePort = 2,  ///< Read when the program starts.
        Options = 4,
        FileLogging = 8,
        Worker = 16,
        CallCharges = 32,
        Postings = 64,
        WebAccess = 128,
        PmsLink = 256,
        Database = 512,
        Station = 1024,
        ConnectorLink = 2048,
        Dispatcher = 4096,
        Encodings = 8192,
    };
};

/// All that a form must know of one setting.
struct TConfigFieldMeta {
    struct TRange {
        int Min = 0;
        int Max = 0;
    };

    std::string_view Key;  ///< "Section.Key" of its row in "Interface.Config".
    std::string_view Label;
    TFieldKind Kind;
    uint32_t Groups;

    struct {
        bool Required = false;
        TRange Range = {};           ///< Inclusive; equal bounds mean that there is none.
        std::string_view Hint = {};  ///< Shown in the empty field.
        /// JSON in single quotes, an array of [value, caption] or [value].
        std::string_view Options = {};
        bool NumericOptions = false;
    } Input = {};

    std::string_view GetSection() const { return Key.substr(0, Key.find('.')); }
    std::string_view GetName() const { return Key.substr(Key.find('.') + 1); }
};

/// Throws for a key that has no descriptor.
const TConfigFieldMeta& GetSettingDescriptor(std::string_view key);

}  // namespace orvan
