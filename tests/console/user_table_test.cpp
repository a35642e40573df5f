/*
 * Checks the console's accounts from file to login. Each test writes an access file, TAccessFile
 * reads it, and XUserTable answers logins and lookups from the result. A file is taken as a whole:
 * one bad entry leaves no accounts at all.
 */
#include "console/user_table.h"

#include <gmock/gmock.h>

#include "base/hash/digest.h"
#include "support/test_instance.h"

namespace orvan {
namespace {

using enum XUserTable::TPassword;
using testing::ElementsAre;

// The passwords are "secret", "one" and "two".
const std::string Support =
    R"({"name": "Support", "digest": "afd71e4f8f3dddbe35f73225dd0b7197", "rights": 65535, "kind": 6})";
// Two accounts share a name and differ in digest, so a login has to try every account of that
// name.
const std::string Partners = R"({"name": "partner", "digest": "37255726658c7d2d73c5c1517afe09f4", "rights": 16},
    {"name": "partner", "digest": "344730a0ea7060f8b62ca32405179e71", "rights": 16, "description": "second"})";

class Accounts : public testing::Test {
protected:
    TAccessFile Read(const std::string& text) { return TAccessFile::Read(&Log, Directory.Write("access.json", text)); }

    // The additions follow the closed account list inside the same object, so they have to begin
    // with a comma.
    TAccessFile WithAccounts(const std::string& more = {}) {
        return Read(R"({"accounts": [)" + Support + ',' + Partners + ']' + more + '}');
    }

    test::TTempDir Directory;
    test::TMemoryLog Log;
};

TEST_F(Accounts, ALoginNeedsNamePasswordAndRight) {
    const XUserTable table(WithAccounts());
    EXPECT_TRUE(table.CheckLogin("SUPPORT", "secret", TRights::Console, Plain));
    // In this mode the caller passes the password's SHA-1 digest, here in lower case, instead of
    // the password.
    EXPECT_TRUE(table.CheckLogin("support", TSha1::HexDigest("secret").ToLower(), TRights::Web, Sha1));
    EXPECT_TRUE(table.CheckLogin("partner", "one", TRights::Web, Plain));
    EXPECT_TRUE(table.CheckLogin("partner", "two", TRights::Web, Plain));

    EXPECT_FALSE(table.CheckLogin("support", "Secret", TRights::Console, Plain));
    EXPECT_FALSE(table.CheckLogin("support", "one", TRights::Console, Plain));
    EXPECT_FALSE(table.CheckLogin("support", "", TRights::Console, Sha1));
    // The password is right, but rights of 16 cover Web and not Console.
    EXPECT_FALSE(table.CheckLogin("partner", "one", TRights::Console, Plain));
    EXPECT_FALSE(Log.Has("access"));
}

TEST_F(Accounts, AccountsAreFoundAddedAndRemoved) {
    XUserTable table(WithAccounts());
    // With a digest, Find picks one of the two accounts of that name.
    EXPECT_EQ(table.Find("Partner", TSha1::HexDigest("two")).value().Description, "second");
    EXPECT_EQ(table.Find("partner").value().Kind, TAccountKind::Ordinary);
    EXPECT_EQ(table.Find("support").value().Kind, TAccountKind::Developer);
    EXPECT_FALSE(table.Find("partner", TSha1::HexDigest("three")));

    // The stored digest is made from the name as well as the password's digest, so it cannot be
    // moved to another name.
    const xstring digest = XUserTable::Digest("hotel", TSha1::HexDigest("mine"));
    // The name is taken in any spelling. Remove differs: it wants the lower-case form that
    // GetNames lists, so "HOTEL" removes nothing, while "partner" removes both accounts of that
    // name.
    EXPECT_FALSE(table.Add("SUPPORT", digest, TRights::Web));
    EXPECT_TRUE(table.Add("hotel", digest, TRights::Web));
    EXPECT_TRUE(table.CheckLogin("hotel", "mine", TRights::Web, Plain));
    table.Remove("HOTEL");
    EXPECT_THAT(table.GetNames(), ElementsAre("support", "partner", "hotel"));
    table.Remove("partner");
    EXPECT_THAT(table.GetNames(), ElementsAre("support", "hotel"));
}

TEST_F(Accounts, TheDayPasswordOpensOnlyTheDayAccountAndOnlyOnItsDay) {
    const xtime day("20240305", "YYYYMMDD");
    // The first factor is the date, day 5, month 03, year 2024. The product 20128096000 less four
    // times 2^32 is 2948226816, and its remainder is 8229462. Wider arithmetic would give another
    // password.
    const xstring proof = TSha1::HexDigest("8229462");  // 5032024 * 4000, which wraps at 32 bits, modulo 9999991
    const XUserTable table(WithAccounts(R"(, "day_password": {"factor": 4000, "modulus": 9999991})"));
    EXPECT_TRUE(table.CheckDayLogin("KIV", xstring(proof).ToLower(), TRights::Web, day));
    EXPECT_FALSE(table.CheckDayLogin("kiv", proof, TRights::Web, xtime(day).AddSeconds(86400)));
    EXPECT_FALSE(table.CheckDayLogin("support", proof, TRights::Web, day));
    // The day account is known to CheckDayLogin alone; the ordinary check refuses it even on the
    // right day.
    EXPECT_FALSE(table.CheckLogin("kiv", proof, TRights::Web, Sha1));

    // A zero factor would make the password "0" on every day, and a zero modulus cannot divide, so
    // either one switches the day account off, as a missing entry does. The digest of "0" is tried
    // for that reason.
    for (const char* unset :
         {"", R"(, "day_password": {"factor": 0, "modulus": 7})", R"(, "day_password": {"factor": 7, "modulus": 0})"}) {
        const XUserTable without(WithAccounts(unset));
        EXPECT_THAT(without.GetNames(), ElementsAre("support", "partner"));
        EXPECT_FALSE(without.CheckDayLogin("kiv", TSha1::HexDigest("0"), TRights::Web, day));
    }
}

TEST_F(Accounts, OnlyListedUpdatesAreTrusted) {
    const TAccessFile access = Read(R"({"trusted_updates": [")" + TSha256::HexDigest("good").ToLower() + R"("]})");
    EXPECT_TRUE(access.TrustsUpdate(TSha256::HexDigest("good")));
    EXPECT_FALSE(access.TrustsUpdate(TSha256::HexDigest("evil")));
    // An empty digest must match nothing.
    EXPECT_FALSE(access.TrustsUpdate(""));
}

TEST_F(Accounts, AMalformedFileLetsNobodyInAndIsLoggedWhileAMissingOneIsNot) {
    EXPECT_TRUE(TAccessFile::Read(&Log, Directory.Path("missing")).Accounts.empty());
    EXPECT_FALSE(Log.Has("access"));

    const std::string start = R"({"accounts": [)" + Support;
    // All but the first and third begin with a good account list, which shows that a later fault
    // also discards the good account. An empty file is malformed, unlike a missing one.
    const std::string malformed[] = {
        "",
        start,
        R"({"accounts": )" + Support + '}',
        start + R"(, 7]})",
        start + R"(, {"name": "open", "digest": "", "rights": 2}]})",
        start + R"(, {"name": "x", "digest": "afd71e4f8f3dddbe35f73225dd0b7197", "rights": "all"}]})",
        start + R"(], "day_password": {"factor": -1, "modulus": 7}})",
        start + R"(], "trusted_updates": [""]})",
    };
    for (const std::string& text : malformed)
        EXPECT_TRUE(Read(text).Accounts.empty()) << text;
    // One line for each malformed file, no more.
    EXPECT_EQ(Log.Lines("is malformed").size(), std::size(malformed));
}

}  // namespace
}  // namespace orvan
