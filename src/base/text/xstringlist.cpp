#include "base/text/xstringlist.h"

#include <algorithm>
#include <span>

namespace orvan {

xstringlist::xstringlist(int count, const char* const* arguments) {
    for (const char* argument : std::span(arguments, std::max(count, 0))) {
        if (argument)
            Source.append(argument).append(" ");
    }
    Tokens = Source.Split(" ");
}

xstringlist::xstringlist(std::string_view text, std::string_view separator)
    : Source(text), Tokens(Source.Split(separator)) {}

bool xstringlist::Contains(std::string_view text, bool exact) const {
    return std::ranges::any_of(Tokens,
                               [&](const xstring& token) { return exact ? token == text : token.starts_with(text); });
}

xstring xstringlist::GetValue(std::string_view key) const {
    const auto found = std::ranges::find_if(Tokens, [&](const xstring& token) { return token.Contains(key); });
    if (key.empty() || found == Tokens.end())
        return {};
    return xstring(*found).ReplaceAll(key, "");
}

void xstringlist::Remove(std::string_view text) {
    if (text.empty())
        return;
    std::vector<xstring> kept;
    for (const xstring& token : Tokens) {
        if (token.Contains(text))
            Source.ReplaceAll(token, "");
        else
            kept.push_back(token);
    }
    Tokens = std::move(kept);
}

}  // namespace orvan
