#pragma once

#include <string_view>
#include <vector>

#include "base/text/xstring.h"

namespace orvan {

/// A command line together with its tokens. No token is empty.
class xstringlist {
public:
    xstringlist() = default;

    /// From a program's arguments: each that is not null, followed by a blank, and all of it split at the blanks.
    xstringlist(int count, const char* const* arguments);
    xstringlist(std::string_view text, std::string_view separator);

    const xstring& GetSource() const { return Source; }
    const std::vector<xstring>& GetTokens() const { return Tokens; }

    /// Whether a token equals the text or, unless `exact`, begins with it.
    bool Contains(std::string_view text, bool exact) const;

    /// The first token that holds `key` anywhere, with the key taken out; empty when there is none or no key.
    xstring GetValue(std::string_view key) const;

    /// Removes every token that holds the text, from the source too. An empty text removes nothing.
    void Remove(std::string_view text);

private:
    xstring Source;
    std::vector<xstring> Tokens;
};

}  // namespace orvan
