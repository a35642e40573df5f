#pragma once

#include <gtest/gtest.h>

#include "base/text/xstream.h"
#include "orvan/functions/refusal.h"
#include "support/test_instance.h"

namespace orvan::test {

/// The tables that the tills' functions read.
class TFunctionTest : public ::testing::Test {
protected:
    void CheckIn(int resNo, std::string_view room, std::string_view flags = {}, int hotel = 1) {
        Inhouse.StoreCheckIn(hotel, room, resNo, 0);
        ASSERT_TRUE(Inhouse.UpdateGuestDetails(hotel, resNo, TXmlFlags(Concat("<Flags>", flags, "</Flags>"))));
    }

    static XXML Body(std::string_view content) { return XXML(Concat("<Body>", content, "</Body>")); }

    /// The code and the text with which the call is refused, and the reservation in brackets if one is named.
    static std::string RefusalOf(const auto& call) {
        try {
            call();
            return "accepted";
        } catch (const TRefusal& refusal) {
            return Concat(refusal.Code, ' ', refusal.what(),
                          refusal.ResNo != 0 ? Concat(" [", refusal.ResNo, ']') : "");
        }
    }

    TTestInstance Instance;
    TSQLInhouseState& Inhouse = Instance.InhouseState;
};

}  // namespace orvan::test
