#pragma once

#include <cstdint>
#include <string_view>

#include "base/text/xstream.h"
#include "base/text/xstring.h"
#include "base/time/xtime.h"
#include "model/amount.h"
#include "orvan/functions/refusal.h"

namespace orvan {

/// The root element of every request and answer.
inline constexpr char BodyRoot[] = "Body";

/// The numbers in a body are unsigned. The records hold them as int, where 0 means "not given", as does a text that is
/// no number at all. One with a rest, a sign or a value beyond 32 bits is refused with `code`: read as it stands, it
/// would be another number.
inline int ReadNumber(std::string_view name, std::string_view text, TFunctionError code) {
    const auto number = ReadNumberIfAny<uint32_t>(text);
    if (!number)
        throw TRefusal(code, Concat("Subtag ", name, " ('", text, "') is not a valid number"));
    return static_cast<int>(*number);
}

/// An amount of a body; one that is not wholly an amount, or has more digits than are kept, is refused with `code`.
inline TAmount ReadAmount(std::string_view name, std::string_view text, TFunctionError code) {
    const auto amount = TAmount::Parse(text);
    if (!amount)
        throw TRefusal(code, Concat("Subtag ", name, " ('", text, "') is not a valid amount"));
    return *amount;
}

inline xstring WriteNumber(int number) {
    return xstring(static_cast<uint32_t>(number));
}

}  // namespace orvan
