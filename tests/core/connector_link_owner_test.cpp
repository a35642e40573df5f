/*
 * Runs a TConnectorLinkOwner against local listening sockets and checks when it keeps, drops or
 * replaces its connection. TQuietConnector plays the far side and counts what it accepted;
 * TLinkedInstance hands the owner's link to the code that asks the instance for one. A test sets
 * the port with Use, lets StartAndConnect run the connect task, and then compares both ends.
 */
#include "core/connector_link_owner.h"

#include <gtest/gtest.h>

#include "base/text/xstream.h"
#include "engine/connector/rat_client.h"
#include "engine/device/communication_handler.h"
#include "support/test_instance.h"

namespace orvan::test {
namespace {

/// Announces itself to each connection, and then says nothing.
class TQuietConnector : public TSocketServer {
public:
    // Port 0 lets the system pick a free port, so two connectors can listen in one test; Use reads
    // the port back.
    TQuietConnector() : TSocketServer(1024, 1024) { Listen(0); }
    // The threads must end here, while Accepted still exists, because OnConnect counts in it.
    ~TQuietConnector() override { EndThreads(); }

    // The first number is a running total, the second what is open now: (2, 1) means that a second
    // connection was made and the first is gone.
    bool Await(int accepted, size_t open) {
        return Eventually([&] { return Accepted == accepted && GetConnectionCount() == open; });
    }

private:
    void OnConnect(TSocket socket) override {
        ++Accepted;
        // A link drops a connector that stays silent.
        constexpr std::string_view Announcement = R"({"nvia":{"cid":9}})";
        // The length is taken from the text, 18 bytes here, so the two cannot drift apart.
        Write(socket, Concat("HTTP/1.1 200 OK\r\nContent-Length: ", Announcement.size(), "\r\n\r\n", Announcement));
    }

    std::atomic<int> Accepted = 0;
};

struct TLinkedInstance : TTestInstance {
    ~TLinkedInstance() override {
        Dispatcher.Shutdown();
        Connector.Stop();
    }
    std::shared_ptr<TRATClient> GetConnectorLink() override { return Connector.GetLink(); }
    bool StartCommunicator() override { return Connector.Start(); }

    void Use(const TQuietConnector& connector) { Config.SetNumber("Communicator", "Port", connector.GetListenPort()); }

    /// Returns when the connect task has run.
    void StartAndConnect() {
        EXPECT_TRUE(Connector.Start());
        // Start only schedules the connecting, so its true does not mean that a connection exists.
        EXPECT_TRUE(Eventually([&] { return !IsScheduled("_nvia_connect"); }));
    }

    TShortWaits Waits{100};
    TConnectorLinkOwner Connector{*this};
};

TEST(ConnectorLinkOwner, KeepsOneConnectionAndStartsAgainAfterAStop) {
    TQuietConnector connector;
    TLinkedInstance instance;
    instance.Use(connector);
    instance.StartAndConnect();
    instance.StartAndConnect();
    EXPECT_EQ(instance.Log.Lines("rat: connecting server").size(), 1u);

    instance.Connector.Stop();
    // A total of 1 also proves that the second start above opened nothing.
    EXPECT_TRUE(connector.Await(1, 0));
    EXPECT_FALSE(instance.IsScheduled("_nvia_connect"));
    instance.StartAndConnect();
    EXPECT_TRUE(connector.Await(2, 1));
}

TEST(ConnectorLinkOwner, NewSettingsWaitUntilTheDevicesAreGone) {
    TQuietConnector before;
    TQuietConnector after;
    TLinkedInstance instance;
    instance.Use(before);
    const auto handler = std::make_shared<TCommunicationHandler>(instance.Dispatcher, "files", 1,
                                                                 "<Config><DeviceType>1</DeviceType></Config>");
    handler->RegisterOutgoingTemplate(TOutgoingTemplate::RawPacket());
    ASSERT_TRUE(handler->Activate());
    instance.StartAndConnect();
    ASSERT_TRUE(before.Await(1, 1));
    const auto first = instance.GetConnectorLink();
    // The link object outlives a reconnect, so only the socket tells whether the connection is
    // still the same.
    const TSocket socket = first->GetSocket();

    instance.Use(after);
    instance.Connector.RecheckAtNextStart();
    instance.StartAndConnect();
    // The active device holds the old connection, although the port has changed and a recheck was
    // requested.
    EXPECT_EQ(first->GetSocket(), socket);

    handler->Deactivate();
    instance.StartAndConnect();
    EXPECT_TRUE(before.Await(1, 0));
    EXPECT_TRUE(after.Await(1, 1));
    EXPECT_EQ(instance.GetConnectorLink(), first);

    instance.Config.SetNumber("System", "StationNumber", 4);
    instance.StartAndConnect();
    // Station 4 gives group 4004, and the change costs a new connection: the total at the second
    // connector rises to 2.
    EXPECT_EQ(instance.GetConnectorLink()->GetGroupId(), 4004u);
    EXPECT_TRUE(after.Await(2, 1));
}

TEST(ConnectorLinkOwner, AShutdownKeepsTheConnectionOnlyWhenTheConnectorHoldsNoDeviceOfIt) {
    using enum TRATClient::TAfterShutdown;
    TQuietConnector connector;
    TLinkedInstance instance;
    instance.Use(connector);
    instance.StartAndConnect();
    ASSERT_TRUE(connector.Await(1, 1));
    const auto link = instance.GetConnectorLink();
    link->Shutdown(KeepWhenCleared);
    EXPECT_EQ(link->GetConnectionCount(), 1u);

    // The connector never answers this set-up, and might build the device after all, beside the next one.
    const auto handler = std::make_shared<TCommunicationHandler>(
        instance.Dispatcher, "files", 1,
        "<Config><DeviceType>1</DeviceType><CommunicatorID>9</CommunicatorID></Config>");
    handler->RegisterOutgoingTemplate(TOutgoingTemplate::RawPacket());
    ASSERT_TRUE(handler->Activate());
    // The request has to be out first, as the case is about a set-up that was sent and not
    // answered.
    ASSERT_TRUE(Eventually([&] { return link->ListDevices().at(0).State == TRemoteState::SetupRequested; }));
    handler->StopDevice();
    link->Shutdown(KeepWhenCleared);
    EXPECT_EQ(link->GetConnectionCount(), 0u);
    EXPECT_TRUE(connector.Await(1, 0));
    handler->Deactivate();

    instance.StartAndConnect();
    ASSERT_TRUE(connector.Await(2, 1));
    instance.Connector.StopUnlessUsed();
    EXPECT_TRUE(connector.Await(2, 0));
}

}  // namespace
}  // namespace orvan::test
