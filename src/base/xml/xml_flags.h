#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/xml/xxml.h"

namespace orvan {

/// A property bag: a root element with one child for each field. Names ignore case; of several fields of one name,
/// readers see the first. The root element is created by the first writer.
class TXmlFlags : public XXML {
public:
    /// Marks a field that holds the value another field had before a change.
    static constexpr std::string_view PreviousPrefix = "PREVIOUS_";

    TXmlFlags() = default;
    /// The root name is that of the text, or "Flags" when the text has none. A later Load does not change it.
    explicit TXmlFlags(std::string_view text);

    using XXML::Add;
    using XXML::AddInt;
    using XXML::AddUInt;
    using XXML::Exist;
    using XXML::Get;
    using XXML::Remove;

    /// The path of the fields, for the operations of XXML.
    const xstring& GetRootPath() const { return RootName; }

    xstring Get(std::string_view name) const;
    bool Exist(std::string_view name) const;
    /// The names in document order, joined by "|", without those that begin with PreviousPrefix.
    xstring GetFieldNames() const;

    // A missing field and one that is no number read as 0; numbers that are too big wrap. "true" is false.

    /// True when the digits hold any but 0, however many there are.
    bool GetBool(std::string_view name) const;

    // A missing field reads as 0, and so does one that is not wholly a number of that type (see ReadWholeNumber):
    // never a wrapped or a cut value. As everywhere in the program, an int holds an unsigned number above 2^31 as the
    // negative number of the same bits, so GetInt takes both.

    int32_t GetInt(std::string_view name) const;
    int32_t GetLong(std::string_view name) const { return GetInt(name); }
    uint32_t GetUInt(std::string_view name) const;
    int64_t GetInt64(std::string_view name) const;

    // The same, but nothing for a field that holds a number with a rest, a sign or a value beyond that type, so that a
    // reader of what came from outside can refuse it. A text that is no number at all is still 0.

    std::optional<int32_t> ReadInt(std::string_view name) const;
    std::optional<uint32_t> ReadUInt(std::string_view name) const;

    // These append, even when the field exists.

    void Add(std::string_view name, std::string_view value);
    void AddInt(std::string_view name, int32_t value);
    void AddUInt(std::string_view name, uint32_t value);
    void AddInt64(std::string_view name, int64_t value);
    /// Appends one entry to a list field: root\field\field. To overwrite a field, use Replace.
    void Set(std::string_view field, std::string_view value);

    // These do nothing on a bag whose text did not parse.

    /// Removes the first field of that name and appends a new one.
    void Replace(std::string_view name, std::string_view value);
    void ReplaceInt(std::string_view name, int32_t value);
    void Remove(std::string_view name);

    /// Makes the bag valid and empty. The root name stays.
    void Clear() { Load({}); }

private:
    xstring RootName = "Flags";
};

}  // namespace orvan
