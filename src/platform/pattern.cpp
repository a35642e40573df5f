/*
 * Compiles a pattern once and searches byte strings with it under fixed limits on steps and
 * memory. A pattern that does not compile leaves a null code, which Search treats as no match.
 */
#include "platform/pattern.h"

// Must come before the include, where it makes the plain names stand for the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>

namespace orvan::platform {
namespace {

constexpr uint32_t MatchStepLimit = 1'000'000;
constexpr uint32_t HeapLimitKibibytes = 16 * 1024;

/// The library refuses the null pointer of an empty view.
PCRE2_SPTR Bytes(std::string_view text) {
    return reinterpret_cast<PCRE2_SPTR>(text.empty() ? "" : text.data());
}

pcre2_code* Compile(std::string_view pattern, bool ignoreCase) {
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    // Keeps a pattern from switching to UTF mode by itself, so any bytes can be searched.
    const uint32_t options = PCRE2_NEVER_UTF | (ignoreCase ? PCRE2_CASELESS : 0);
    return pcre2_compile(Bytes(pattern), pattern.size(), options, &error, &errorOffset, nullptr);
}

}  // namespace

TPattern::TPattern(std::string_view pattern, bool ignoreCase) : Code(Compile(pattern, ignoreCase), pcre2_code_free) {}

bool TPattern::Search(std::string_view text) const {
    // Made anew for each search, so threads share only the compiled code, which matching does not
    // change.
    const std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> match(pcre2_match_data_create(1, nullptr),
                                                                                    pcre2_match_data_free);
    const std::unique_ptr<pcre2_match_context, decltype(&pcre2_match_context_free)> limits(
        pcre2_match_context_create(nullptr), pcre2_match_context_free);
    if (!Code || !match || !limits)
        return false;
    pcre2_set_match_limit(limits.get(), MatchStepLimit);
    pcre2_set_heap_limit(limits.get(), HeapLimitKibibytes);
    // With room for one pair of offsets, a match with captured groups returns 0, so 0 counts as
    // found. No match and an exceeded limit are both negative.
    return pcre2_match(Code.get(), Bytes(text), text.size(), 0, 0, match.get(), limits.get()) >= 0;
}

}  // namespace orvan::platform
