#include "model/guest_flags.h"

#include <algorithm>
#include <cstdint>

namespace orvan {
namespace {

xstring PreviousName(std::string_view code) {
    return xstring(TXmlFlags::PreviousPrefix) + xstring(code);
}

/// The text of a field or, for a list, all its entries. Empty for a missing field.
xstring ContentOf(const TXmlFlags& flags, std::string_view code) {
    xstring content = flags.Get(code);
    for (const TXmlNode* entry : flags.Children(flags.Find(flags.GetRootPath(), code)))
        content += entry->Str();
    return content;
}

void CopyField(const TXmlFlags& from, std::string_view name, TXmlFlags& to, std::string_view newName) {
    if (ContentOf(from, name).empty())
        return;
    to.Add(newName, from.Get(name));
    TXmlNode* copy = to.Find(to.GetRootPath(), newName);
    for (const TXmlNode* entry : from.Children(from.Find(from.GetRootPath(), name)))
        to.AddChild(copy, entry->GetName(), entry->GetValue());
}

/// Adds the codes that a bag has a field or a previous value for, each once.
void CollectCodes(const TXmlFlags& flags, std::vector<xstring>& codes) {
    for (xstring code : flags.GetChildNames(flags.GetRootPath(), "|").Split("|")) {
        if (code.starts_with(TXmlFlags::PreviousPrefix))
            code.erase(0, TXmlFlags::PreviousPrefix.size());
        if (std::ranges::none_of(codes, [&](const xstring& known) { return EqualsIgnoreCase(known, code); }))
            codes.push_back(std::move(code));
    }
}

}  // namespace

TFlagsUpdate UpdateFlags(const TXmlFlags& stored, const TXmlFlags& reported) {
    // Storing trims values and resolves references. Compared as it came, such a value would count as changed forever.
    const TXmlFlags asStored(reported.Str());
    std::vector<xstring> codes;
    CollectCodes(reported, codes);
    CollectCodes(stored, codes);

    TFlagsUpdate update{.Flags = reported};
    for (const xstring& code : codes) {
        const xstring previous = PreviousName(code);
        const bool changed = ContentOf(stored, code) != ContentOf(asStored, code);
        update.Flags.Remove(previous);
        CopyField(stored, changed ? code : previous, update.Flags, previous);
        if (changed)
            update.ChangedCodes.push_back(code);
    }
    return update;
}

xstring ExpandDisplayTemplate(std::string_view displayTemplate, const TXmlFlags& flags, int resNo) {
    constexpr size_t codeLength = 2;
    // One pass, so that a "$" inside a guest's name is never taken for a code.
    xstring text;
    for (size_t at = 0; at < displayTemplate.size();) {
        const char character = displayTemplate[at++];
        std::string_view code = character == '$' ? displayTemplate.substr(at, codeLength) : std::string_view();
        code = code.substr(0, code.find_first_of("$ "));
        if (code.empty())
            text += character;
        else
            text += code == "RN" ? xstring(static_cast<uint32_t>(resNo)) : flags.Get(code);
        at += code.size();
    }
    return text.Trim();
}

}  // namespace orvan
