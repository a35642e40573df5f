#pragma once

#include <memory>
#include <string_view>

struct pcre2_real_code_8;

namespace orvan::platform {

/// A compiled Perl-style regular expression over bytes. Several threads may search with one.
class TPattern {
public:
    explicit TPattern(std::string_view pattern, bool ignoreCase = false);

    bool IsValid() const { return Code != nullptr; }

    /// Whether the pattern matches anywhere in the text. Patterns come from users, so a faulty one matches nothing
    /// and a search that takes too many steps is given up.
    bool Search(std::string_view text) const;

private:
    std::unique_ptr<pcre2_real_code_8, void (*)(pcre2_real_code_8*)> Code;  // null for a faulty pattern
};

}  // namespace orvan::platform
