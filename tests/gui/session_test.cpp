/*
 * Checks the session store: when sessions end, when the clean-up may remove them, and which
 * session a request names. The store reads its time from the fixture, so Pass moves the clocks and
 * no test sleeps. Validity checks count as use and renew a session, while the clean-up's question
 * and a check with a wrong token must not.
 */
#include "gui/session.h"

#include <gtest/gtest.h>

#include "net/http/http_incoming.h"

namespace orvan {
namespace {

const TGUIAccount Customer{.Name = "reception", .Description = "", .Rights = 16, .Kind = 2};
const TGUIAccount Developer{.Name = "dev", .Description = "", .Rights = 0xffff, .Kind = 6};
const TGUIAccount DayAccount{.Name = "kiv", .Description = "", .Rights = 0xffff, .Kind = 2, .IsDayAccount = true};

// Each field must end with its own line break, as only the blank line that closes the header is
// added here.
THttpIncoming Request(const std::string& query, const std::string& fields) {
    return THttpIncoming("GET /?" + query + " HTTP/1.1\r\n" + fields + "\r\n");
}

class Sessions : public testing::Test {
protected:
    void Pass(std::chrono::seconds time) {
        Now.Steady += time;
        Now.Local.AddSeconds(time.count());
    }

    // Ten minutes before midnight, so that a test can reach the end of the day within the idle
    // limit.
    TGUISession::TMoment Now{{}, xtime("2026-03-01 23:50:00", "YYYY-MM-DD hh:mm:ss")};
    // Declared after Now, which its clock reads through the fixture.
    TGUISession Store{[this] { return Now; }};
};

TEST_F(Sessions, EndAfterThreeQuartersOfAnHourWithoutUseExceptADevelopers) {
    const TSessionId customer = Store.RegisterSession(Customer).Id;
    const TSessionId developer = Store.RegisterSession(Developer).Id;
    for (int use = 0; use < 2; ++use) {
        // Exactly 2700 seconds is still in time. The second round passes only because the check in
        // the first renewed the session.
        Pass(2700s);
        EXPECT_TRUE(Store.IsValidSession(customer));
    }
    Pass(2701s);
    EXPECT_FALSE(Store.IsValidSession(customer));
    EXPECT_TRUE(Store.IsValidSession(developer));
}

TEST_F(Sessions, TheDayAccountsEndsWithTheDay) {
    const TSessionId id = Store.RegisterSession(DayAccount).Id;
    // This leads to 23:59:58. One second later, at 23:59:59, the session has ended, although it
    // was used just before.
    Pass(598s);
    EXPECT_TRUE(Store.IsValidSession(id));
    Pass(1s);
    EXPECT_FALSE(Store.IsValidSession(id));
}

TEST_F(Sessions, NeitherTheCleanUpNorAWrongTokenKeepsOneAlive) {
    // This reference is used after another session is registered, so the store must not move its
    // sessions.
    TGUISessionInfo& offline = Store.RegisterSession(Developer);
    TGUISessionInfo& online = Store.RegisterSession(Customer);
    online.WebSocket = std::make_shared<TSocket>(7);
    offline.Token = 42;

    Pass(60s);
    EXPECT_FALSE(Store.IsAbandoned(offline));
    EXPECT_FALSE(Store.IsValidSession(offline.Id, 43));
    // Now 61 seconds without use. Had the wrong token counted as use, the age would be one second
    // and the session would stay.
    Pass(1s);
    EXPECT_TRUE(Store.IsAbandoned(offline));
    EXPECT_FALSE(Store.IsAbandoned(online));
    // 61 + 2640 = 2701 seconds, so even a session with a websocket is past the idle limit.
    Pass(2640s);
    EXPECT_TRUE(Store.IsAbandoned(online));
    EXPECT_FALSE(Store.MarkFirstUse(online.Id));
}

TEST_F(Sessions, ACleanUpThatKeepsALoginLeavesItsStartPageToIt) {
    const TSessionId id = Store.RegisterSession(Customer).Id;
    Pass(30s);
    EXPECT_FALSE(Store.IsAbandoned(*Store.Find(id)));
    EXPECT_TRUE(Store.MarkFirstUse(id));
}

TEST_F(Sessions, LoginsOfOneMomentGetUnrelatedIdsOfFullWidth) {
    // Collects the bits set in at least one id. All 63 lower bits must turn up, which random ids
    // miss with negligible chance, and the sign bit never.
    uint64_t bits = 0;
    for (uint32_t login = 0; login < 100; ++login) {
        const TGUISessionInfo& session = Store.RegisterSession(Customer);
        EXPECT_EQ(session.Serial, 65535 + login);
        bits |= static_cast<uint64_t>(session.Id);
    }
    EXPECT_EQ(Store.GetSessions().size(), 100u);
    EXPECT_EQ(bits, uint64_t{INT64_MAX});
}

TEST_F(Sessions, ARequestNamesOneInAFixedOrderAndAReferenceCountsForTheStartPageOnly) {
    const TSessionId bound = Store.RegisterSession(Customer).Id;
    Store.SetReference("abc", bound);
    // The header field comes first, read up to its first non-digit, so "+1x" is 1. Zero names no
    // session, and then the start page takes the reference "abc" while other calls take s=2 from
    // the referrer. An unknown reference falls through to s=3 in the query, and "rows", "errors"
    // and "user" do not pass for "s" or "r".
    const struct {
        const char* Query;
        const char* Fields;
        TSessionId ForApi;
        TSessionId ForStartPage;
    } cases[] = {
        {"s=3", "X-Kiv-Session: +1x\r\nReferer: /?r=abc&s=2\r\n", TSessionId{1}, TSessionId{1}},
        {"s=3", "x-kiv-session: 0\r\nReferer: /?r=abc&s=2\r\n", TSessionId{2}, bound},
        {"rows=9&s=3", "Referer: /?r=other&errors=8\r\n", TSessionId{3}, TSessionId{3}},
        {"", "Referer: /?user=abc\r\n", TSessionId::None, TSessionId::None},
    };
    for (const auto& [query, fields, forApi, forStartPage] : cases) {
        EXPECT_EQ(Store.GetSessionId(Request(query, fields)), forApi) << fields;
        EXPECT_EQ(Store.GetStartPageSessionId(Request(query, fields)), forStartPage) << fields;
    }

    Store.RemoveSession(bound);
    EXPECT_FALSE(Store.HasReference("abc"));
}

}  // namespace
}  // namespace orvan
