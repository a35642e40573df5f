/*
 * Drives the socket classes over real loopback connections: connecting, ordered and delayed
 * writes, streams, limits, idle closing, stopping and restarting. `TEndpoint` turns each callback
 * into a line of a journal, and a test acts as the other end through a `TPeer`, then compares the
 * lines or the bytes. Callbacks run in threads of the socket object while the test's thread looks
 * on, so a test waits with `Await` or `Eventually` before it judges, and shared values are atomic.
 * The two server classes near the end take their data in a dispatcher thread instead, where the
 * owner can be busy without holding up the sockets.
 */
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <list>
#include <map>
#include <thread>

#include "base/text/xstream.h"
#include "net/socket/socket_base.h"
#include "net/test_peer.h"
#include "platform/host.h"
#include "support/jammed_listener.h"
#include "support/noise.h"

namespace orvan::test {
namespace {

using testing::ElementsAre;
using testing::StartsWith;

constexpr size_t Megabyte = 1 << 20;

/// Reports its events, and echoes unless it is given something else to do.
class TEndpoint : public TSocketBase {
public:
    explicit TEndpoint(TSocketType type = TSocketType::Server) : TSocketBase(type, 1024, 16384) {}
    // The threads must end here and not in the base class: by then the journals and functions
    // below would be destroyed and the overrides no longer reachable, while a callback could still
    // be running.
    ~TEndpoint() override { EndThreads(); }

    /// Connects a peer and waits until its `OnConnect` has run.
    std::pair<TPeer, TSocket> Admit() {
        // The first call starts to listen, on a free port that the system picks. Later calls use
        // the same listener.
        if (GetListenPort() < 0)
            Listen(0);
        // Must come before the peer connects. Afterwards it could wipe out the new number, and
        // without it the wait would end at once with the previous one.
        Last = InvalidSocket;
        TPeer peer(GetListenPort());
        EXPECT_TRUE(Eventually([&] { return Last != InvalidSocket; }));
        return {std::move(peer), Last};
    }

    using TSocketBase::MaxConnections;
    TJournal Events;
    TJournal BlockedTries;
    TJournal OverLimit;
    // Runs before "connect" is recorded, so a test can act on a connection whose `OnConnect` has
    // not returned.
    std::function<void(TSocket)> Connected = [](TSocket) {};
    std::function<void(TSocket, std::string_view)> Received = [this](TSocket socket, std::string_view bytes) {
        Write(socket, std::string(bytes));
    };

private:
    void OnConnect(TSocket socket) override {
        Connected(socket);
        Events.Add("connect");
        // Set last, so that "connect" is already in the journal when `Admit` returns.
        Last = socket;
    }
    void OnReceive(TSocket socket, std::string_view bytes) override { Received(socket, bytes); }
    void OnSent(TSocket, size_t bytes, TSendContext context) override {
        // Only writes that were given a number are recorded. Echoes have none and leave the
        // journal free of lines whose count depends on timing.
        if (context.First)
            Events.Add("sent #" + std::to_string(context.First) + " " + std::to_string(bytes));
    }
    void OnSendFailed(TSocket, size_t length, size_t sent, TSendContext context) override {
        // "within" means that part of the write had left, "before" that none of it had.
        Events.Add("failed #" + std::to_string(context.First) + (sent ? " within " : " before ") +
                   std::to_string(length));
    }
    void OnOverLimit(const std::string& text) override { OverLimit.Add(text); }
    bool OnSendBlocked(TSocket socket, int attempt) override {
        // Only records the try; whether to go on is left to the base class.
        BlockedTries.Add(std::to_string(attempt));
        return TSocketBase::OnSendBlocked(socket, attempt);
    }
    void OnDisconnect(TSocket socket) override { Events.Add("disconnect " + GetPeerAddress(socket)); }
    void OnEvent(int code, const std::string&) override { Events.Add("event " + std::to_string(code)); }

    std::atomic<TSocket> Last{InvalidSocket};
};

// Takes back just the four bytes it sent, so it can be repeated on one connection as long as
// nothing else is written to it.
bool Echoes(const TPeer& peer) {
    peer.Send("echo");
    return peer.Read(4) == "echo";
}

platform::TOpenSocket OpenListener() {
    return platform::TOpenSocket::Listen(0, TAddressFamily::IPv4).value();
}

/// A connection that the endpoint opens itself, with the far end's peer.
std::pair<TPeer, TSocket> ConnectOurs(TEndpoint& client) {
    // The listener closes when this function returns, which leaves the accepted connection open.
    // Connecting before accepting works in one thread, since the system completes the handshake
    // for a listening port by itself.
    const auto listener = OpenListener();
    const TSocket socket = client.Connect("127.0.0.1", listener.GetLocal().Port, 30s);
    return {TPeer::AcceptFrom(listener), socket};
}

/// Whether the system probes the peer from our own, far end of its connection.
bool IsProbed(const TPeer& peer) {
    int probed = 0;
    socklen_t length = sizeof probed;
    // A failed query counts as not probed.
    return getsockopt(peer.FarEnd(), SOL_SOCKET, SO_KEEPALIVE, &probed, &length) == 0 && probed != 0;
}

TEST(Socket, WritesLeaveInOrderAndTheLastOneCloses) {
    TEndpoint server;
    const auto [peer, socket] = server.Admit();
    EXPECT_EQ(server.GetPeerPort(socket), peer.Socket.GetLocal().Port);
    EXPECT_EQ(server.GetLocalAddress(socket), "127.0.0.1");
    EXPECT_TRUE(server.SetKeepAlive(socket, 10s));
    EXPECT_TRUE(server.SetLinger(socket, 5s));

    const std::string body = Noise(100'000);
    // An empty write is turned down and gives no event.
    EXPECT_FALSE(server.Write(socket, ""));
    EXPECT_TRUE(server.Write(socket, body, TAfterSend::KeepOpen, {1}));
    // The close waits for both writes to leave, but from here on the connection takes no more,
    // which is why the next write fails although the bytes may still be on their way.
    EXPECT_TRUE(server.Write(socket, "end", TAfterSend::Close, {2}));
    EXPECT_FALSE(server.Write(socket, "too late"));

    // Compared inside EXPECT_TRUE, so that a failure does not print the whole body.
    EXPECT_TRUE(peer.ReadToEnd() == body + "end");
    EXPECT_THAT(server.Events.Await(4), ElementsAre("connect", "sent #1 100000", "sent #2 3", "disconnect 127.0.0.1"));
    // The connection is still counted during `OnDisconnect`, where its address can be read, and
    // goes a little later. After that its number is unknown to every getter.
    ASSERT_TRUE(Eventually([&] { return server.GetConnectionCount() == 0; }));
    EXPECT_FALSE(server.Write(socket, "gone"));
    EXPECT_EQ(server.GetPeerAddress(socket), "");
    EXPECT_EQ(server.GetPeerPort(socket), -1);
}

TEST(Socket, FailuresLeaveTheirErrorNumber) {
    TEndpoint endpoint;
    // The listener is gone at the end of this line, which leaves a port where nobody answers.
    const uint16_t closedPort = OpenListener().GetLocal().Port;
    // With and without a timeout the same error number has to come out.
    for (const auto timeout : {0s, 3s}) {
        EXPECT_EQ(endpoint.Connect("localhost", closedPort, timeout), InvalidSocket);
        EXPECT_EQ(platform::GetLastSocketError(), 10061);
    }
    EXPECT_EQ(endpoint.Connect("", closedPort, 3s), InvalidSocket);
    EXPECT_EQ(platform::GetLastSocketError(), 11001);

    const auto taken = OpenListener();
    EXPECT_EQ(endpoint.Listen(taken.GetLocal().Port), InvalidSocket);
    EXPECT_EQ(platform::GetLastSocketError(), 10048);
    // An attempt that fails gives no event, neither a connect nor a disconnect.
    EXPECT_TRUE(endpoint.Events.Get().empty());
}

TEST(Socket, AStopEndsAConnectThatWaitsForItsPeer) {
    // A connect to this listener gets no answer, so within its 30 seconds only the stop can end
    // it.
    const TJammedListener listener;
    TEndpoint client(TSocketType::Client);
    std::atomic<int> error = 0;
    std::thread connecting([&] {
        EXPECT_EQ(client.Connect("127.0.0.1", listener.Port, 30s), InvalidSocket);
        error = platform::GetLastSocketError();
    });
    // A stop before the connect has begun ends nothing of it; the one after does.
    EXPECT_TRUE(Eventually([&] {
        // Repeated, because the thread may not have reached its connect yet. The error becomes
        // nonzero once the connect has returned.
        client.Stop();
        return error != 0;
    }));
    connecting.join();
    EXPECT_EQ(error, SocketError::ShutDown);
    EXPECT_TRUE(client.Events.Get().empty());
}

TEST(Socket, ACancelEndsTheConnectsThatWaitAndThoseThatBeginUntilTheyResume) {
    const TJammedListener listener;
    // The thread keeps references to the client and the error, so both must outlive its join. The
    // timeout is copied.
    const auto start = [&](TEndpoint& client, std::chrono::seconds timeout, std::atomic<int>& error) {
        return std::thread([&client, &listener, timeout, &error] {
            EXPECT_EQ(client.Connect("127.0.0.1", listener.Port, timeout), InvalidSocket);
            error = platform::GetLastSocketError();
        });
    };
    TEndpoint client(TSocketType::Client);
    // One cancel, whether the connect has begun or not, and one that begins long after it.
    std::atomic<int> early = 0;
    std::atomic<int> late = 0;
    std::thread first = start(client, 30s, early);
    // Unlike a stop, a cancel stays in force, so it does not matter whether the thread has begun
    // to connect.
    client.CancelConnects();
    first.join();
    // This connect starts under the old cancel and must end in the same way, not after 30 seconds.
    start(client, 30s, late).join();
    EXPECT_EQ(early, SocketError::ShutDown);
    EXPECT_EQ(late, SocketError::ShutDown);

    // Resumed, a connect waits for its peer again.
    client.ResumeConnects();
    std::atomic<int> resumed = 0;
    // The error now tells that the connect really waited: it ran out of its second and was not
    // shut down.
    start(client, 1s, resumed).join();
    EXPECT_EQ(resumed, SocketError::TimedOut);
    // With no cancel raised, a resume leaves the next stop the connects that wait.
    std::atomic<int> stopped = 0;
    std::thread waiting = start(client, 30s, stopped);
    // A resume must not swallow the stop that follows it. The pair is repeated, since a stop
    // before the connect begins ends nothing.
    EXPECT_TRUE(Eventually([&] {
        client.ResumeConnects();
        client.Stop();
        return stopped != 0;
    }));
    waiting.join();
    EXPECT_EQ(stopped, SocketError::ShutDown);
    EXPECT_TRUE(client.Events.Get().empty());
}

TEST(Socket, OurOwnConnectionIsReadOnlyOnceWeAskOrWrite) {
    const auto listener = OpenListener();
    TEndpoint client(TSocketType::Client);
    client.Received = [&](TSocket, std::string_view bytes) { client.Events.Add(std::string(bytes)); };
    const TSocket first = client.Connect("127.0.0.1", listener.GetLocal().Port, 30s);
    // The peer is destroyed at the end of the statement, so "early" and the end of the connection
    // both lie waiting before the client looks.
    TPeer::AcceptFrom(listener).Send("early");
    const TSocket second = client.Connect("127.0.0.1", listener.GetLocal().Port, 30s);
    const TPeer peer = TPeer::AcceptFrom(listener);
    // Arrives before the client has written anything, and is not reported until then.
    peer.Send("answer");

    client.Write(second, "question");
    // "early" was sent first and is still missing: writing to the second connection starts the
    // reading of that one alone.
    EXPECT_THAT(client.Events.Await(3), ElementsAre("connect", "connect", "answer"));
    client.AddToWorker(first);
    EXPECT_THAT(client.Events.Await(5), ElementsAre("connect", "connect", "answer", "early", StartsWith("disconnect")));
}

TEST(Socket, NoEventOvertakesOnConnect) {
    TEndpoint other;
    other.Listen(0);
    TEndpoint client(TSocketType::Client);
    // The other endpoint echoes, so a client that echoed too would keep each "x" going back and
    // forth.
    client.Received = [](TSocket, std::string_view) {};
    const TSocket witness = client.Connect("127.0.0.1", other.GetListenPort(), 30s);
    // Set after the witness has connected, and so it runs for the second connection only.
    client.Connected = [&](TSocket socket) {
        // Closes the connection inside its own `OnConnect`. The disconnect is then due, but must
        // wait until that call has returned.
        client.CloseSocket(socket);
        // Two writes in turn show that the worker has made a whole pass since.
        for (const uint32_t turn : {1u, 2u}) {
            client.Write(witness, "x", TAfterSend::KeepOpen, {turn});
            // The first "connect" is one event, so turn 1 waits for two and turn 2 for three.
            client.Events.Await(1 + turn);
        }
    };
    client.Connect("127.0.0.1", other.GetListenPort(), 30s);
    EXPECT_THAT(client.Events.Await(5),
                ElementsAre("connect", "sent #1 1", "sent #2 1", "connect", StartsWith("disconnect")));
}

TEST(Socket, AClientThatStopsReadingHoldsUpNobodyAndLosesNothing) {
    TEndpoint server;
    const auto [slow, socket] = server.Admit();
    // Far more than the system buffers for a connection, so most of it stays queued in the server
    // while the client does not read.
    const std::string body = Noise(20 * Megabyte);
    server.Write(socket, body);
    server.Write(socket, "end", TAfterSend::Close);

    const TPeer other = server.Admit().first;
    // Each round needs the worker, so a worker stuck on the slow client would fail here.
    for (int round = 0; round < 200; ++round)
        ASSERT_TRUE(Echoes(other));
    EXPECT_TRUE(slow.ReadToEnd() == body + "end");
}

TEST(Socket, OurWriteToAServerThatStopsTakingItFailsAfterItsTries) {
    TEndpoint client(TSocketType::Client);
    const auto [stalled, socket] = ConnectOurs(client);
    // The far end never reads, so the write gets going and then stands still.
    const std::string body = Noise(20 * Megabyte);
    client.Write(socket, body, TAfterSend::KeepOpen, {1});
    client.Write(socket, "next", TAfterSend::KeepOpen, {2});

    // The running write fails first, then the connection ends, and only then does the write behind
    // it fail, with none of its bytes sent.
    EXPECT_THAT(client.Events.Await(4),
                ElementsAre("connect", "failed #1 within 20971520", "disconnect 127.0.0.1", "failed #2 before 4"));
    const auto tries = client.BlockedTries.Get();
    ASSERT_GE(tries.size(), 10u);
    // The count begins again whenever some bytes get through, so earlier runs may come before.
    // Only the last ten tries in a row give up.
    EXPECT_THAT(std::vector(tries.end() - 10, tries.end()),
                ElementsAre("1", "2", "3", "4", "5", "6", "7", "8", "9", "10"));
    EXPECT_LT(stalled.ReadToEnd().size(), body.size());
}

TEST(Socket, AServerThatReadsSlowlyGetsEveryByteOfOurWrite) {
    TEndpoint client(TSocketType::Client);
    const auto [slow, socket] = ConnectOurs(client);
    const std::string body = Noise(8 * Megabyte);
    client.Write(socket, body, TAfterSend::Close, {1});

    // The far end takes nothing until the writer is held up, then takes the rest without a pause: no silence as
    // long as the writer's tries, even when this thread is put off for a while on a loaded machine.
    ASSERT_TRUE(Eventually([&] { return !client.BlockedTries.Get().empty(); })) << "the writer was never held up";
    EXPECT_TRUE(slow.ReadToEnd() == body);
    // The 8388608 bytes are reported once for the whole write, not for each part that left.
    EXPECT_THAT(client.Events.Await(3), ElementsAre("connect", "sent #1 8388608", "disconnect 127.0.0.1"));
}

TEST(Socket, AServerDoesNotPileUpAnswersForAClientThatNeverReads) {
    TEndpoint server;
    const auto [peer, socket] = server.Admit();
    const std::string block(Megabyte, 'x');
    int accepted = 0;
    // The server echoes, and its echoes cannot leave because the peer does not read them. A block
    // that is not taken whole within 300 ms shows that the server has stopped reading.
    while (accepted < 60 && peer.Send(block, 300ms) == block.size())
        ++accepted;
    EXPECT_LT(accepted, 60) << "the server went on reading";

    int written = 0;
    // Writes of our own are still accepted for a while, but the queue is bounded: one is refused
    // before 200, and the connection is then closed.
    while (written < 200 && server.Write(socket, block))
        ++written;
    EXPECT_LT(written, 200);
    EXPECT_TRUE(Eventually([&] { return server.GetConnectionCount() == 0; }));
}

TEST(Socket, AStreamIsAskedOnlyAsTheSocketDrains) {
    std::atomic<size_t> asked = 0;
    const std::string block = Noise(Megabyte);
    TEndpoint server;
    const auto [peer, socket] = server.Admit();
    // The function is asked for one block after another until it gives an empty text, which ends
    // the stream and leaves the connection open for the next one.
    server.WriteStream(socket, "head", [&] { return ++asked <= 40 ? block : std::string(); });
    // No value, in contrast to an empty text, ends the connection once everything before it has
    // left.
    server.WriteStream(socket, "broken", [] { return std::nullopt; });

    const TPeer other = server.Admit().first;
    for (int round = 0; round < 200; ++round)
        ASSERT_TRUE(Echoes(other));
    // Judged before the peer has read anything. Only what the buffers hold may have been asked
    // for, though the worker had 200 rounds in which to ask for all 40.
    EXPECT_LT(asked, 30u);
    EXPECT_EQ(peer.Read(4), "head");
    for (int index = 0; index < 40; ++index)
        ASSERT_TRUE(peer.Read(Megabyte) == block);
    EXPECT_EQ(peer.ReadToEnd(), "broken");
}

TEST(Socket, AResetFailsTheRunningWriteThenTheConnectionThenTheWaitingWrites) {
    TEndpoint server;
    {
        const auto [peer, socket] = server.Admit();
        server.Write(socket, std::string(30'000'000, 'x'), TAfterSend::KeepOpen, {1});
        server.Write(socket, "next", TAfterSend::KeepOpen, {2});
        // One byte read proves that the first write is under way, so that it fails "within" and
        // not "before".
        peer.Read(1);
        // With a linger time of 0 the close at the end of this block sends a reset, not an orderly
        // end.
        platform::SetLinger(peer.Socket.GetNumber(), 0s);
    }
    EXPECT_THAT(server.Events.Await(4),
                ElementsAre("connect", "failed #1 within 30000000", "disconnect 127.0.0.1", "failed #2 before 4"));
}

TEST(Socket, ClientsBeyondTheLimitAreClosedWithoutAnEventButWithOneLineAndACount) {
    // With 0 as its own limit a server admits 63 connections.
    for (const auto& [own, limit] : {std::pair<size_t, size_t>{10, 10}, {0, 63}}) {
        TEndpoint server;
        server.MaxConnections = own;
        std::list<TPeer> peers;
        while (peers.size() < limit)
            peers.push_back(server.Admit().first);
        for (int refused = 0; refused < 3; ++refused)
            EXPECT_EQ(TPeer(server.GetListenPort()).ReadToEnd(), "");
        // The three refused clients add nothing to the events, one "connect" for each admitted one
        // is all.
        EXPECT_EQ(server.Events.Get().size(), limit);
        EXPECT_TRUE(Echoes(peers.back()));
        // Three were refused and one line was written. The other two are only counted.
        EXPECT_EQ(server.OverLimit.Get(), std::vector<std::string>{Concat("socket: a connection was closed at once, ",
                                                                          limit, " are open already")});

        // The server must have noticed the free place before the next client comes, or that one
        // would be refused as well.
        peers.pop_front();
        server.Events.Await(limit + 1);
        EXPECT_TRUE(Echoes(server.Admit().first));
        // The two that were only counted are reported once a client has been admitted again.
        EXPECT_EQ(server.OverLimit.Get().back(), "socket: 2 more connections were closed at once over the limit");
    }
}

TEST(Socket, AnIdleClientIsClosedAtItsLimitWhileTheOthersAreServed) {
    TEndpoint server;
    const auto [talking, talkingSocket] = server.Admit();
    const auto [waiting, waitingSocket] = server.Admit();
    const auto [lifted, liftedSocket] = server.Admit();
    // Before the limits are set, for the count starts when a limit is set.
    const auto start = platform::TClock::now();
    // Each answer starts the count again.
    server.SetIdleLimit(talkingSocket, 300ms);
    // An answer does not: this client had its time.
    server.SetIdleLimit(waitingSocket, 300ms, TIdleCount::SinceLimit);
    // Lifted right away, so the connection must still answer at the end, long after 100 ms.
    server.SetIdleLimit(liftedSocket, 100ms);
    server.SetIdleLimit(liftedSocket, platform::Infinite);

    bool closed = false;
    // All clients share this loop: the echoes keep the first one alive and do not help the second,
    // whose read comes back empty once it is closed. The 2 seconds only end the loop if that never
    // happens.
    while (!closed && platform::TClock::now() - start < 2s) {
        EXPECT_TRUE(Echoes(talking));
        waiting.Send("echo");
        closed = waiting.Read(4).empty();
    }
    EXPECT_TRUE(closed);
    EXPECT_GE(platform::TClock::now() - start, 300ms);
    EXPECT_TRUE(Echoes(talking));
    // Silence is what closes it: with no more echoes its own limit runs out.
    EXPECT_EQ(talking.ReadToEnd(), "");
    EXPECT_TRUE(Echoes(lifted));
}

TEST(Socket, BytesThatArriveWhileTheWorkerIsBusyAreReadBeforeTheirConnectionIsJudgedIdle) {
    std::atomic<bool> busy{false};
    TEndpoint server;
    server.Connected = [&](TSocket socket) { server.SetIdleLimit(socket, 100ms); };
    server.Received = [&](TSocket socket, std::string_view bytes) {
        // The sleep is in the only place where bytes are read, so the other client's bytes lie
        // unread for five times its limit.
        if (bytes == "slow") {
            busy = true;
            platform::Sleep(500ms);  // the worker itself is slow, for longer than the limit
        }
        // Lifted as soon as bytes are seen, so that a close could only come from judging the
        // connection before reading it.
        server.SetIdleLimit(socket, platform::Infinite);
        server.Write(socket, std::string(bytes));
    };
    const auto [slow, slowSocket] = server.Admit();
    const auto [quick, quickSocket] = server.Admit();
    slow.Send("slow");
    // The worker has to be asleep before the second client sends, or its bytes would be read in
    // time anyway.
    ASSERT_TRUE(Eventually([&] { return busy.load(); }));
    quick.Send("echo");
    EXPECT_EQ(quick.Read(4), "echo");
    EXPECT_EQ(slow.Read(4), "slow");
}

TEST(Socket, ADelayedWriteHoldsUpOnlyTheWritesBehindIt) {
    TEndpoint server;
    const auto [delayed, delayedSocket] = server.Admit();
    const auto [other, otherSocket] = server.Admit();
    // A delay holds the close off too.
    server.SetIdleLimit(delayedSocket, 100ms);

    const auto start = platform::TClock::now();
    // Long enough that the other client is answered within it however busy the machine is.
    EXPECT_TRUE(server.WriteLater(delayedSocket, "late", 2s));
    // Accepted at once but queued behind the delayed one, and so it arrives after it.
    EXPECT_TRUE(server.Write(delayedSocket, " and after"));
    EXPECT_TRUE(Echoes(other));
    EXPECT_LT(platform::TClock::now() - start, 2s);
    EXPECT_EQ(delayed.Read(14), "late and after");
    EXPECT_GE(platform::TClock::now() - start, 2s);
    // With both writes gone the idle limit counts again, and the silent connection is closed.
    EXPECT_EQ(delayed.ReadToEnd(), "");
}

TEST(Socket, AServerReadsNothingMoreOfAConnectionWhileItsAnswerIsHeld) {
    // The clock's count is kept as a number, so that the worker can set it and this thread read it
    // without a lock.
    std::atomic<platform::TClock::rep> readAt{0};
    TEndpoint server;
    server.Received = [&](TSocket socket, std::string_view bytes) {
        readAt = platform::TClock::now().time_since_epoch().count();
        server.Write(socket, std::string(bytes));
    };
    const auto [held, heldSocket] = server.Admit();

    // Taken before the delay starts, so the earliest allowed reading is never set too late.
    const auto start = platform::TClock::now();
    EXPECT_TRUE(server.WriteLater(heldSocket, "late", 300ms));
    held.Send("more");
    EXPECT_EQ(held.Read(8), "latemore");
    // "more" was there long before, but may be read only when the held answer has left.
    EXPECT_GE(platform::TClock::time_point(platform::TClock::duration(readAt.load())), start + 300ms);
}

TEST(Socket, AClientThatMustLogInInTimeIsClosedThenWithWritesStillQueued) {
    TEndpoint server;
    const auto [stranger, strangerSocket] = server.Admit();
    // Counted from here whatever is written. With the usual count the held write would keep the
    // connection open, as in the test of the delayed write.
    server.SetIdleLimit(strangerSocket, 200ms, TIdleCount::SinceLimit);
    // As a client that reads none of its echoes keeps them queued.
    EXPECT_TRUE(server.WriteLater(strangerSocket, "held", 10s));

    const auto start = platform::TClock::now();
    EXPECT_EQ(stranger.ReadToEnd(), "");
    // Well short of the 10 seconds for which the write is held.
    EXPECT_LT(platform::TClock::now() - start, 5s);
}

TEST(Socket, ASilentClientIsProbedSoThatAVanishedOneFreesItsPlace) {
    TEndpoint server;
    // The test asks for no keep-alive, so the server must turn it on for an accepted connection by
    // itself.
    EXPECT_TRUE(IsProbed(server.Admit().first));
}

TEST(Socket, EveryListenerIsServed) {
    TEndpoint server;
    const TPeer first = server.Admit().first;
    // Free a moment ago, and so for the second listener of the running worker.
    const uint16_t second = OpenListener().GetLocal().Port;
    ASSERT_NE(server.Listen(second), InvalidSocket);
    // This peer lives only for this line, which gives the second "connect" and the disconnect.
    EXPECT_TRUE(Echoes(TPeer(second)));
    EXPECT_THAT(server.Events.Await(3), ElementsAre("connect", "connect", "disconnect 127.0.0.1"));
    EXPECT_TRUE(Echoes(first));

    if (!platform::IsIPv6Available())
        GTEST_SKIP() << "no IPv6";
    const auto port = static_cast<uint16_t>(server.GetListenPort());
    // The same port number can be taken again, as it belongs to another address family.
    ASSERT_NE(server.Listen(port, TAddressFamily::IPv6), InvalidSocket);
    TSocketAddress loopback{.Family = TAddressFamily::IPv6, .Port = port};
    // With every other byte 0 this is the address ::1.
    loopback.Bytes.back() = 1;
    auto connection = platform::TOpenSocket::Connect(loopback, Patience);
    if (!connection)
        GTEST_SKIP() << "no IPv6 loopback";
    EXPECT_TRUE(Echoes(TPeer(std::move(*connection))));
    EXPECT_THAT(server.Events.Await(5),
                testing::ElementsAreArray({"connect", "connect", "disconnect 127.0.0.1", "connect", "disconnect ::1"}));
}

TEST(Socket, AnOperatorCanShutDownOnlyOpenSockets) {
    TEndpoint server;
    const TSocket listener = server.Listen(0);
    const auto [peer, socket] = server.Admit();
    const TPeer other = server.Admit().first;
    // Keeps the number from going to a new connection, so that the check after the close cannot
    // hit another one.
    const TSocketHold hold = server.Hold(socket);

    EXPECT_FALSE(platform::ShutdownSocket(0));
    EXPECT_TRUE(platform::ShutdownSocket(socket));
    EXPECT_EQ(peer.ReadToEnd(), "");
    // The number is refused only when the server has closed its end, which happens a little after
    // the peer sees the end.
    EXPECT_TRUE(Eventually([&] { return !platform::ShutdownSocket(*hold); }));
    EXPECT_TRUE(platform::ShutdownSocket(listener));
    EXPECT_TRUE(Eventually([&] { return server.GetListenPort() == -1; }));
    // Ending the listener leaves the connections that it admitted.
    EXPECT_TRUE(Echoes(other));
}

TEST(Socket, AHeldNumberIsSkippedWhenTheCounterComesRound) {
    // The listener closes on this line while its number stays reserved.
    const TSocketHold hold = OpenListener().Hold();
    const auto taken = OpenListener();
    // Each failed attempt uses up a number, and costs no port.
    for (TSocket used = 2; used < LastSocket; ++used)
        platform::TOpenSocket::Listen(taken.GetLocal().Port, TAddressFamily::IPv4);
    // The next free number is then the one after `taken`, past both reserved ones. If `taken` has
    // the last number, the remainder is 0 and the result 1.
    EXPECT_EQ(OpenListener().GetNumber(), taken.GetNumber() % LastSocket + 1) << "held: " << *hold;
}

TEST(Socket, StopsAndRestartsOnItsPortUnderTrafficAndClosesFromOtherThreads) {
    TEndpoint server;
    server.Listen(0);
    const auto port = static_cast<uint16_t>(server.GetListenPort());
    // Declared after the server, so it is told to stop and joined before the server is destroyed.
    std::jthread closer([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            for (const TSocket socket : server.GetConnections()) {
                server.Write(socket, "push");
                // Closes about a third of the connections while the worker and the stops deal with
                // the same ones. Numbers from the list may be gone by the time they are used.
                if (socket % 3 == 0)
                    server.CloseSocket(socket);
            }
            std::this_thread::yield();
        }
    });

    for (int round = 0; round < 30; ++round) {
        // Both ends echo, so the traffic never stops.
        TEndpoint client(TSocketType::Client);
        const size_t before = server.Events.Get().size();
        for (int count = 0; count < 4; ++count)
            client.Write(client.Connect("127.0.0.1", port, 30s), "ball");
        // Waits until the round has caused some events, so that the stop meets live traffic.
        server.Events.Await(before + 3);
        std::jthread second([&] { server.Stop(); });
        // Two stops at the same time: each must return, and afterwards no connection may be left.
        server.Stop();
        second.join();
        EXPECT_EQ(server.GetConnectionCount(), 0u);
        // The port must be free again at once, although its connections have only just ended.
        ASSERT_NE(server.Listen(port), InvalidSocket) << platform::GetLastSocketError();
    }
}

TEST(Socket, StopLetsARunningEventTakeTheOwnLock) {
    platform::TEvent entered;
    TEndpoint server;
    server.Received = [&](TSocket, std::string_view) {
        // Lets the test stop the server only when the event is certainly running.
        entered.Set();
        // From the request to stop on, listening is refused; it takes the own lock each time.
        if (Eventually([&] { return server.Listen(0) == InvalidSocket && platform::GetLastSocketError() == 10058; }))
            server.Events.Add("returned");
    };
    const TPeer peer = server.Admit().first;
    peer.Send("x");
    ASSERT_TRUE(entered.Wait(Patience));
    server.Stop();
    // "returned" is already there when `Stop` comes back, so it waited for the running event.
    EXPECT_THAT(server.Events.Get(), ElementsAre("connect", "returned"));
}

TEST(Socket, AnEventMayStopItsObjectOrThrow) {
    for (const bool throws : {false, true}) {
        TEndpoint server;
        // Here `Stop` is called from the very thread it has to end, so it cannot wait for that
        // thread as it does for others.
        server.Received = [&](TSocket, std::string_view) { throws ? throw std::runtime_error("x") : server.Stop(); };
        const TPeer peer = server.Admit().first;
        peer.Send("x");
        EXPECT_EQ(peer.ReadToEnd(), "");
        // The worker ends after the event has returned, so listening may be refused for a moment.
        // Neither a stop from inside nor an exception leaves the object unusable.
        EXPECT_TRUE(Eventually([&] { return server.Listen(0) != InvalidSocket; }));
        EXPECT_EQ(server.Events.Get().back(), throws ? "event 22" : "connect");
    }
}

/// Handles its data in the dispatcher thread.
class TQueueServer : public TSocketServer {
public:
    TQueueServer() : TSocketServer(1024, 1024) {}
    // For the same reason as in `TEndpoint`: the callbacks use the members below.
    ~TQueueServer() override { EndThreads(); }

    std::atomic<bool> Ready{false};
    TJournal Connections;

private:
    bool OnDataReceived(const TDataReceived& block) override {
        // A refused block is not lost: it is offered again until it is taken, and meanwhile the
        // sender is held up.
        if (!Ready)
            return false;
        Collected += block.Data;
        return true;
    }
    // Comes after the last block of a connection and leaves the text empty for the next one.
    void OnDataEnd(TSocket) override { Connections.Add(std::exchange(Collected, {})); }

    std::string Collected;
};

TEST(Socket, ABusyOwnerPausesTheSenderAndThenGetsEveryByteBeforeTheEnd) {
    TQueueServer server;
    server.Listen(0);
    const std::string bytes = Noise(24 * Megabyte);
    size_t sent = 0;
    {
        const TPeer peer(server.GetListenPort());
        // Gives up when nothing more is taken for a while. Less than the whole must have gone, or
        // the busy owner would have paused nobody.
        sent = peer.Send(bytes, 300ms);
        EXPECT_LT(sent, bytes.size());
        // Set while the peer is still open, so its end arrives behind data that the owner has yet
        // to take.
        server.Ready = true;
    }
    EXPECT_TRUE(server.Connections.Await(1) == TJournal::TLines{bytes.substr(0, sent)});
}

/// Takes each line whole in the dispatcher thread and answers it with itself, as a server of calls does. A client has
/// `Limit` to send its line.
class TCallServer : public TSocketServer {
public:
    static constexpr platform::TTimeout Limit = 200ms;

    TCallServer() : TSocketServer(1024, 1024) {}
    ~TCallServer() override { EndThreads(); }

    /// Runs before the answer to "slow".
    std::function<void()> Slow = [] {};
    TJournal Disconnects;

private:
    void OnConnect(TSocket socket) override { SetIdleLimit(socket, Limit); }
    void OnDisconnect(TSocket socket) override { Disconnects.Add(std::to_string(socket)); }
    bool OnDataReceived(const TDataReceived& block) override {
        std::string& line = Lines[block.Socket];
        // A line may come in several blocks, so it is gathered for each connection until its line
        // end arrives.
        line += block.Data;
        if (line.ends_with('\n')) {
            // The client has done its part. From here on a slow owner must not cost it its
            // connection.
            SetIdleLimit(block.Socket, platform::Infinite);
            if (line == "slow\n")
                Slow();
            // The exchange sends the line and leaves the stored one empty. The connection closes
            // when the answer has left.
            Write(block.Socket, std::exchange(line, {}), TAfterSend::Close);
        }
        return true;
    }
    // Removes the entry, so that a later connection with the same number does not begin with old
    // text.
    void OnDataEnd(TSocket socket) override { Lines.erase(socket); }

    std::map<TSocket, std::string> Lines;  // the dispatcher's alone
};

TEST(Socket, ACallThatHasArrivedWaitsForABusyOwnerWhileTheSilentAreClosedAtTheirLimit) {
    TCallServer server;
    server.Listen(0);
    std::atomic<bool> busy{false};
    // The owner is slow until a client that came later than the others has been closed for silence: by then the
    // limits of those others have passed too.
    server.Slow = [&] {
        busy = true;
        // Runs in the dispatcher thread, so no other line is taken until the first disconnect has
        // been recorded.
        server.Disconnects.Await(1);
    };
    const TPeer slow(server.GetListenPort());
    slow.Send("slow\n");
    // The owner has to be busy before the others connect, so that all they send stays waiting.
    ASSERT_TRUE(Eventually([&] { return busy.load(); }));
    const std::string call = std::string(3000, 'w') + "\n";  // several blocks
    const TPeer whole(server.GetListenPort());
    whole.Send(call);
    const TPeer half(server.GetListenPort());
    half.Send("hal");
    const TPeer silent(server.GetListenPort());

    // Comes first, for this close is what sets the owner free to answer the others.
    EXPECT_EQ(silent.ReadToEnd(), "");
    EXPECT_EQ(slow.ReadToEnd(), "slow\n");
    // Its limit had passed while the line waited, yet the waiting blocks count as heard and the
    // answer comes whole.
    EXPECT_TRUE(whole.ReadToEnd() == call);
    // What it sent has been taken, and it has had its time.
    EXPECT_EQ(half.ReadToEnd(), "");
}

}  // namespace
}  // namespace orvan::test
