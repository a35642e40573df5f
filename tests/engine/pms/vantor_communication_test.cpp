/*
 * Drives the link to the hotel servers through a test engine instance: settings go into the
 * configuration, ReadConfig or Activate takes them up, and SetServerState stands in for the
 * reports of the servers. What the link then does is read from its endpoints, its connection
 * state, the log and the recorded requests. Settings and client rows must therefore be in place
 * before the activation that is to see them. The later tests restart, jam or lock the link while a
 * client, request or login is under way.
 */
#include "engine/pms/vantor_communication.h"

#include <thread>

#include "engine/pms/vantor_client.h"
#include "support/jammed_listener.h"
#include "support/scripted_automate.h"

namespace orvan::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class PmsLink : public TEngineTest {
protected:
    PmsLink() {
        Config.SetValue("System", "StationNumber", "11");
        Dispatcher.Initialize();
    }

    void AddFunctionServer() {
        Config.SetValue("Debug", "FunctionServer", "1");
        Config.SetValue("FunctionServer", "Enabled", "1");
        Config.SetValue("FunctionServer", "IP", "127.0.0.1");
        Config.SetValue("FunctionServer", "Port", "91");
    }

    TSQLConfig& Config = Instance.Config;
    TVantorCommunication& Link = Instance.Vantor;
};

TEST_F(PmsLink, EachFunctionGoesToItsServer) {
    AddFunctionServer();
    Link.ReadConfig();
    for (const char* function : {"KIVLogin", "KIVLogout", "DispatchSOAPCall", "InhouseInquiry"})
        EXPECT_EQ(Link.GetEndpoint(3, function).Client, 3) << function;
    EXPECT_EQ(Link.GetEndpoint(3, "PostCharge").Port, 91);
    // The option counts at the next GetEndpoint, without another ReadConfig. Before it is set,
    // InhouseInquiry goes to hotel 3 although the function server is enabled.
    Instance.Options.InhouseInquiry = true;
    EXPECT_EQ(Link.GetEndpoint(3, "InhouseInquiry").Client, FunctionServerClient);

    // 30 is still taken as it is, while 31 and -1 give 0 s instead of being clamped to the nearest
    // limit.
    for (const auto& [setting, timeout] : {std::pair{"30", 30s}, {"31", 0s}, {"-1", 0s}, {"", 5s}}) {
        Config.SetValue("ComServer", "Timeout", setting);
        Link.ReadConfig();
        EXPECT_EQ(Link.GetEndpoint(3, "PostCharge").Timeout, timeout) << setting;
    }
}

TEST_F(PmsLink, ItIsConnectedOnceEveryHotelIsWhateverTheFunctionServerDoes) {
    AddFunctionServer();
    Database.Run("INSERT INTO 'Interface.Clients' VALUES(2,0)");
    ASSERT_TRUE(Link.Activate());
    EXPECT_THAT(Link.GetClientIds(), ElementsAre(1, 2, FunctionServerClient));

    Link.SetServerState(true, 1);
    EXPECT_FALSE(Link.IsConnected(AllClients));
    Link.SetServerState(true, 2);
    EXPECT_TRUE(Link.IsConnected(AllClients));
    Link.ResetLogins();
    EXPECT_FALSE(Link.IsConnected(1));
}

TEST_F(PmsLink, OnlyChangesOfStateAreAnnounced) {
    ASSERT_TRUE(Link.Activate());
    // The state rises at the second and the sixth report, hence two "detected" lines. The repeats
    // in between add none.
    for (const bool detected : {false, true, true, false, false, true})
        Link.SetServerState(detected, 1);

    EXPECT_THAT(Instance.Requests.Lines(),
                ElementsAre("event 13003 0", "trigger 13000", "event 15003 1", "event 15004 1"));
    EXPECT_EQ(Config.GetText("WebAccess", "Port"), "7756");
    EXPECT_EQ(Log.Lines("dispatcher: server id: 1 detected").size(), 2u);

    // A busy link asks for the next report of the sender's own server, which another hotel's report does not use up.
    Link.RequestStateNotification(2);
    Link.SetServerState(true, 1);
    EXPECT_EQ(Log.Lines("dispatcher: server id: 1 detected").size(), 2u);
    Link.RequestStateNotification(1);
    Link.SetServerState(true, 1);
    Link.SetServerState(true, 1);
    EXPECT_EQ(Log.Lines("dispatcher: server id: 1 detected").size(), 3u);

    // A state that is reported again and again without a change does raise trigger 11131 in the
    // end, so the report belongs inside the polled lambda.
    const TShortWaits shortWaits(1'000'000);
    EXPECT_TRUE(Eventually([&] {
        Link.SetServerState(true, 1);
        return !Instance.Requests.Lines("trigger 11131").empty();
    }));
}

TEST_F(PmsLink, AClientThatOutlivesTheDeactivationFailsQuietly) {
    ASSERT_TRUE(Link.Activate());
    const auto late = Link.FindClient(1);
    ASSERT_TRUE(Link.Activate());
    // This state belongs to the clients of the second activation. The failing send of the old
    // client must not take it down.
    Link.SetServerState(true, 1);

    EXPECT_FALSE(late->SendSoap(XXML("<GetNewTAN/>"), std::nullopt));
    EXPECT_TRUE(Link.IsConnected(1));
}

TEST_F(PmsLink, ALoginThatCouldNotBeWrittenIsNotCountedAsUnanswered) {
    ASSERT_TRUE(Link.Activate());
    const auto client = Link.FindClient(1);
    constexpr TSocket NoSuchConnection = 65000;
    for (int attempt = 0; attempt < 7; ++attempt)
        EXPECT_FALSE(client->SendLogin(XXML("<KIVLogin/>"), NoSuchConnection));
    EXPECT_EQ(client->GetUnansweredLogins(), 0);
}

TEST_F(PmsLink, ARequestThatARestartOfTheLinkCutsOffIsSentAgain) {
    // The destructor ends the threads while the object is still a whole TSilentPms, before the
    // base is destroyed.
    struct TSilentPms : TSocketServer {
        TSilentPms() : TSocketServer(SoapChunkSize, SoapChunkSize) {}
        ~TSilentPms() override { EndThreads(); }
    } silentPms;
    ASSERT_NE(silentPms.Listen(0), InvalidSocket);
    Config.SetNumber("ComServer", "Port", silentPms.GetListenPort());
    Script(Number, Kind, [](TScriptedAutomate& self) {
        self.BeginRequest("GetNewTAN");
        self.SendRequest("sent");
    });
    ASSERT_TRUE(Link.Activate());
    Link.SetServerState(true, 1);
    Store.OpenGate();
    Append();
    // The first packet must be out before the restart, or the second one awaited below would prove
    // no repetition.
    ASSERT_TRUE(Log.Await("successful over socket"));

    ASSERT_TRUE(Link.Activate());
    Link.SetServerState(true, 1);
    EXPECT_TRUE(Log.Await("send packet 'GetNewTAN'", 2));
}

TEST_F(PmsLink, ADeactivationAskedForEndsTheLoginThatWaitsForASilentHostWhenEverItsConnectBegins) {
    const TJammedListener silentHost;
    Config.SetNumber("ComServer", "Port", silentHost.Port);
    // Without EndConnects the connect could last 25 s, well beyond the 10 s allowed below.
    Config.SetNumber("ComServer", "Timeout", 25);
    ASSERT_TRUE(Link.Activate());
    const auto began = platform::TClock::now();
    std::jthread login([&] { Link.Login(); });
    Link.EndConnects();
    login.join();
    EXPECT_LT(platform::TClock::now() - began, 10s);
    EXPECT_FALSE(Link.IsConnected(1));
}

TEST_F(PmsLink, ALockThatStaysHeldForSixLoginsStopsTheProgram) {
    ASSERT_TRUE(Link.Activate());
    const scope_lock held(Link);
    // The temporary thread is joined at the end of the statement, so login returns once its
    // attempt has given up on the lock that the test thread holds.
    const auto login = [&] { std::jthread([&] { Link.Login(); }); };

    for (int run = 0; run < 5; ++run)
        login();
    EXPECT_THAT(Instance.Requests.Lines("fatal"), IsEmpty());
    login();
    EXPECT_THAT(Instance.Requests.Lines("fatal"),
                ElementsAre("fatal vantor: communication blocked, initialize emergency shutdown"));
}

}  // namespace
}  // namespace orvan::test
