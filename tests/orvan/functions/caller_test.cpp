#include "orvan/functions/caller.h"

#include <gtest/gtest.h>

#include "base/text/xstream.h"
#include "model/packet_data.h"
#include "orvan/functions/refusal.h"

namespace orvan {
namespace {

/// The caller that the headers "Transaction" and "Outlet" (with ":" and the source) make, as the answer would name it,
/// and the error with which the header is refused, or "0".
std::string Describe(std::string_view transaction, std::string_view origin) {
    const TCaller caller = TCaller::OfRequest({.Parameters = {"Path", std::string(transaction), std::string(origin)}});
    std::string verdict = "0";
    try {
        caller.Check();
    } catch (const TRefusal& refusal) {
        verdict = Concat(static_cast<int>(refusal.Code), ' ', refusal.what());
    }
    return Concat(caller.Transaction, ' ', caller.HasSource ? ":" : "", caller.GetOrigin(), " outlet ", caller.Outlet,
                  ' ', verdict);
}

TEST(Caller, IsTakenFromTheHeaderAndRefusedForNumbersThatATillCannotMean) {
    const std::string numeric = "Header of function request requires a numeric ";
    const std::string tooLarge = "1005 Transaction number violate data type (four byte unsigned integer)";
    const std::pair<std::pair<std::string_view, std::string_view>, std::string> cases[] = {
        {{"7", "12"}, "7 12 outlet 12 0"},
        {{" +7", "12:3"}, "7 :3 outlet 12 0"},
        {{"7", "12:"}, "7 12 outlet 12 0"},
        {{"7", " 12: 3"}, "7 :3 outlet 12 0"},
        // Neither source nor outlet: the till counts as source 1.
        {{"7", ""}, "7 :1 outlet 0 0"},
        {{"4294967294", "12"}, "4294967294 12 outlet 12 0"},
        {{"4294967295", "12"}, "4294967295 12 outlet 12 " + tooLarge},
        {{"-1", "12"}, "-1 12 outlet 12 " + tooLarge},
        {{"99999999999999999999", "12"}, "-1 12 outlet 12 " + tooLarge},
        // A number that is not read whole would be another: 4294967303 as 7, and 7abc as 7.
        {{"18446744073709551623", "12"}, "-1 12 outlet 12 " + tooLarge},
        {{"7abc", "12"}, "-1 12 outlet 12 " + tooLarge},
        {{"7", "4294967308"}, "7 0 outlet 0 1006 " + numeric + "(transaction numbering) outlet number"},
        {{"7", "12x"}, "7 0 outlet 0 1006 " + numeric + "(transaction numbering) outlet number"},
        {{"7", "12:4294967299"}, "7 :0 outlet 12 1006 " + numeric + "transaction source number"},
        {{"7", "12:-3"}, "7 :0 outlet 12 1006 " + numeric + "transaction source number"},
        {{"", "12"}, "0 12 outlet 12 1005 " + numeric + "transaction number"},
        {{"x7", "12"}, "0 12 outlet 12 1005 " + numeric + "transaction number"},
        {{"7", "12:0"}, "7 :0 outlet 12 1006 " + numeric + "transaction source number"},
        {{"7", "12:x"}, "7 :0 outlet 12 1006 " + numeric + "transaction source number"},
        {{"7", "x"}, "7 0 outlet 0 1006 " + numeric + "(transaction numbering) outlet number"},
        // The origin is checked before the range of the number.
        {{"-1", "0"}, "-1 0 outlet 0 1006 " + numeric + "(transaction numbering) outlet number"},
    };
    for (const auto& [header, expected] : cases)
        EXPECT_EQ(Describe(header.first, header.second), expected) << header.first << " / " << header.second;
}

}  // namespace
}  // namespace orvan
