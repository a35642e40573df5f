/*
 * Runs a web server on a loopback port and talks to it from outside, with curl, raw connections
 * and a Python WebSocket client. Each test starts with a store freshly imported from a temporary
 * directory. A request passes the site's hook first, which answers it or leaves the path, perhaps
 * rewritten, to the store. What the server reports through its callbacks goes into a journal that
 * the tests read from their own thread.
 */
#include "net/web/web_server.h"

#include <gmock/gmock.h>
#include <json/value.h>

#include <cstdio>

#include "net/test_peer.h"
#include "net/web/web_handler.h"
#include "support/noise.h"
#include "support/read_value.h"
#include "support/temp_dir.h"

namespace orvan::test {
namespace {

using namespace std::string_literals;
using testing::AllOf;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

std::string OutputOf(const std::string& command) {
    // The shell runs the command, so arguments need its quoting. Closing the pipe waits for the
    // command to end.
    const std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string output;
    // The byte stays an int until it is compared, because as a char 0xFF could not be told from
    // EOF.
    for (int byte = 0; (byte = fgetc(pipe.get())) != EOF;)
        output += static_cast<char>(byte);
    return output;
}

// A handler with one path for each way to answer, which also owns the server that calls it.
class TSite : public TSQLWebHandler {
public:
    /// "url flags" for every stored file.
    std::vector<std::string> List() const {
        std::vector<std::string> files;
        for (const auto& row : test::Ok(Store.Read("SELECT path||name||' '||flags FROM filesystem ORDER BY 1")))
            files.push_back(row.Text(0));
        return files;
    }

    using TSQLWebHandler::Store;
    // Declared before Server and so destroyed after it: a callback during the server's end still
    // finds the journal.
    TJournal Events;
    TWebServer Server{*this};

private:
    // True means that the request is dealt with here; false hands `path` to the store.
    bool OnHttpRequest(const THttpIncoming& request, std::string& path, const std::string&,
                       THttpOutgoingResponse& response, TSocket socket) override {
        if (path == "/echo") {
            response = THttpOutgoingResponse(THttpStatus::Ok, std::string(request.GetRawBody()));
        } else if (path == "/own") {
            // The cleared response adds nothing to the raw bytes written here, so the client
            // receives exactly this text, without a header.
            response.Clear();
            Server.Write(socket, "my own answer", TAfterSend::Close);
        } else {
            path = path == "/start" ? "/web/index.html" : path;
            return false;
        }
        return true;
    }
    bool AllowsUpload(const THttpIncoming& header, TSocket) override { return header.GetQuery() == "trusted"; }
    bool OnWebSocketUpgrade(const THttpIncoming& request, THttpOutgoingResponse& response, TSocket) override {
        // A refusal can bring its own status. Without one, a declined upgrade is treated like an
        // ordinary request, and /other ends as 404.
        if (request.GetUrl() == "/forbidden")
            response = THttpOutgoingResponse(THttpStatus::Forbidden);
        return request.GetUrl() == "/socket";
    }
    void OnWebSocketText(TSocket socket, const std::string& text) override { Server.SendWebSocketJson(socket, text); }
    void OnWebSocketClosed(TSocket) override { Events.Add("close frame"); }
    void OnConnectionClosed(TSocket) override { Events.Add("closed"); }
    void OnLog(const std::string& text, TLevel) override { Events.Add(text); }
};

class WebServer : public testing::Test {
protected:
    // The files have to exist before the import, and the import comes before listening, so that
    // the first request already finds them.
    void SetUp() override {
        Dir.Write("site/index.html", "<p>home");
        Dir.Write("site/js/app.js", Script);
        ASSERT_TRUE(Site.Open(Dir.Path("gui.kiv")));
        ASSERT_TRUE(Site.ImportDirectory(Dir.Path("site"), "/web/"));
        // Port 0 lets the system choose a free port, which Port() asks for afterwards.
        ASSERT_NE(Site.Server.Listen(0), InvalidSocket);
    }
    void TearDown() override { Site.Server.Stop(); }

    int Port() const { return Site.Server.GetListenPort(); }

    // The output begins with the response header (-i). The time limit turns a server that never
    // answers into a failed expectation instead of a hanging test.
    std::string Curl(const std::string& options, const std::string& path) const {
        return OutputOf("curl -si --noproxy '*' -m 30 " + options + " http://127.0.0.1:" + std::to_string(Port()) +
                        path);
    }

    // Every line in `fields` must bring its own line end, since the last one added here closes the
    // header. Asking for a close is what lets ReadToEnd return.
    std::string Ask(const std::string& request, const std::string& fields = {}) const {
        const TPeer peer(Port());
        peer.Send(request + " HTTP/1.1\r\nConnection: close\r\n" + fields + "\r\n");
        return peer.ReadToEnd();
    }

    const std::string Script = std::string(5000, ';') + "end";
    // Declared before Site, so that the directory outlives the store that is open inside it.
    TTempDir Dir;
    TSite Site;
};

TEST_F(WebServer, CurlFetchesACompressedFileAndRevalidatesIt) {
    const std::string answer = Curl("--compressed", "/web/js/app.js");
    EXPECT_THAT(answer, AllOf(StartsWith("HTTP/1.1 200 OK"), HasSubstr("Content-Encoding: gzip"),
                              HasSubstr("Content-Type: application/x-javascript"), EndsWith("\r\n\r\n" + Script)));
    // The parser for requests reads the header of a response just as well.
    const std::string tag = THttpIncoming(answer).GetHeader("ETag:");
    EXPECT_THAT(Curl("-H 'If-None-Match: " + tag + "'", "/web/js/app.js"), StartsWith("HTTP/1.1 304"));

    // New content gets a new tag, so the old one no longer earns a 304 and the whole file is sent.
    Dir.Write("site/js/app.js", "changed");
    ASSERT_TRUE(Site.ImportDirectory(Dir.Path("site"), "/web"));
    EXPECT_THAT(Curl("-H 'If-None-Match: " + tag + "'", "/web/js/app.js"), EndsWith("\r\n\r\nchanged"));
}

TEST_F(WebServer, TheHookComesFirstAndTheStoreSecond) {
    EXPECT_THAT(Ask("GET /echo"), HasSubstr("Cache-Control: private, no-store"));
    EXPECT_EQ(Ask("GET /own"), "my own answer");
    EXPECT_THAT(Ask("GET /start"), AllOf(HasSubstr("Content-Type: text/html"), EndsWith("<p>home")));
    // HEAD announces the 7 bytes of "<p>home" but sends none of them.
    EXPECT_THAT(Ask("HEAD /start"), AllOf(HasSubstr("Content-Length: 7"), EndsWith("\r\n\r\n")));
    EXPECT_THAT(Ask("GET /web/missing.js"), StartsWith("HTTP/1.1 404"));
    EXPECT_THAT(Ask("PUT /start"), StartsWith("HTTP/1.1 501"));
    // With the store closed even /echo is 404, although the hook would answer it without the
    // store.
    Site.Close();
    EXPECT_THAT(Ask("GET /echo"), StartsWith("HTTP/1.1 404"));
}

TEST_F(WebServer, AnUploadArrivesExactlyEvenWhereItLooksLikeTls) {
    // The pattern resembles the start of a TLS record. Repeated for 17,000,000 bytes, it can also
    // stand at the start of a later block, where it must count as plain data.
    std::string body;
    while (body.size() < 17'000'000)
        body += "\x16\x03\x01\x00"s;
    const std::string fields = "Content-Length: " + std::to_string(body.size()) + "\r\n";
    // Only the header is sent. The upload is turned down on the announced length, by a close
    // without an answer.
    EXPECT_EQ(Ask("POST /echo", fields), "");

    const TPeer peer(Port());
    peer.Send("POST /echo?trusted HTTP/1.1\r\nConnection: close\r\n" + fields + "\r\n" + body);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both bodies.
    EXPECT_TRUE(THttpIncoming(peer.ReadToEnd()).GetRawBody() == body);
}

TEST_F(WebServer, BadInputClosesItsOwnConnectionOnly) {
    const TPeer bystander(Port());
    // Half a request stays pending while the other connections fail; it is completed at the end to
    // show that its state survived.
    bystander.Send("GET /own HT");
    const std::string refusal(8, '\0');
    // Two forms of an SSL greeting get the eight bytes, and a request line that grows to 70,000
    // bytes without an end gets a bare close.
    const std::pair<std::string, std::string> cases[] = {
        {"\x16\x03\x01\x02\x00"s + std::string(5000, 'x'), refusal},
        {"\x80\x2e\x01\x03\x01", refusal},
        {"GET /" + std::string(70'000, 'x'), ""},
    };
    for (const auto& [bytes, answer] : cases) {
        const TPeer peer(Port());
        peer.Send(bytes);
        EXPECT_EQ(peer.ReadToEnd(), answer);
    }
    EXPECT_EQ(Site.Events.Get().front(), "ssl connection refused");
    bystander.Send("TP/1.1\r\n\r\n");
    EXPECT_EQ(bystander.ReadToEnd(), "my own answer");
}

TEST_F(WebServer, ACodingThatCannotBeUndoneIsAnsweredAsNotImplemented) {
    const TPeer peer(Port());
    // The request does not ask for a close, so ReadToEnd returns only because the server ends the
    // connection itself.
    peer.Send("POST /own HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
    EXPECT_THAT(peer.ReadToEnd(), StartsWith("HTTP/1.1 501 "));
}

TEST_F(WebServer, AHeaderThatIsNotHttpIsDroppedAndTheNextRequestAnswered) {
    const TPeer peer(Port());
    peer.Send("XYZ / HTTP/1.1\r\n\r\n");
    // Waits until the server has taken the bad header. Otherwise both requests could arrive as one
    // block, and the second would be dropped with the first.
    ASSERT_TRUE(Eventually([&] { return peer.IsReadByFarEnd(); }));
    peer.Send("GET /own HTTP/1.1\r\n\r\n");
    EXPECT_EQ(peer.ReadToEnd(), "my own answer");
}

TEST_F(WebServer, ADeclinedUpgradeIsNeverAnswered101) {
    const std::string upgrade = "Upgrade: WebSocket\r\nSec-WebSocket-Key: x\r\nSec-WebSocket-Version: ";
    // The handler is asked before the version is judged: /socket with version 12 gets 400 and the
    // supported version, while /forbidden with version 14 still gets 403.
    EXPECT_THAT(Ask("GET /socket", upgrade + "12\r\n"),
                AllOf(StartsWith("HTTP/1.1 400"), HasSubstr("Sec-WebSocket-Version: 13")));
    EXPECT_THAT(Ask("GET /other", upgrade + "13\r\n"), AllOf(StartsWith("HTTP/1.1 404"), Not(HasSubstr("Upgrade"))));
    EXPECT_THAT(Ask("GET /forbidden", upgrade + "14\r\n"), StartsWith("HTTP/1.1 403"));
}

TEST_F(WebServer, AForeignClientExchangesFrames) {
    // Three texts go out in one write, with lengths that need each of the three length forms. Then
    // a message in two parts has a ping between them, and the close frame must come back with its
    // reason.
    const std::string script = Dir.Write("client.py", R"py(
import sys
from websocket import ABNF, create_connection

def connect():
    return create_connection(f"ws://127.0.0.1:{sys.argv[1]}/socket", timeout=30, http_no_proxy=["127.0.0.1"])

link = connect()
texts = ["a" * 5000, "b", "c" * 70000]
link.sock.sendall(b"".join(ABNF.create_frame(text, ABNF.OPCODE_TEXT).format() for text in texts))
print([link.recv() for _ in texts] == [f'"{text}"' for text in texts])
link.send_frame(ABNF.create_frame("in ", ABNF.OPCODE_TEXT, fin=0))
link.ping()
link.send_frame(ABNF.create_frame("parts", ABNF.OPCODE_CONT))
print(link.recv_frame().data.decode())
link.send_close()
assert link.sock.recv(5) == b"\x88\x03bye"
print("bye")
connect().shutdown()
)py");
    EXPECT_EQ(OutputOf("/usr/bin/python3 " + script + " " + std::to_string(Port())), "True\n\"in parts\"\nbye\n");
    // The first connection says goodbye with a close frame; the second is just shut down and
    // reports its end alone.
    EXPECT_THAT(Site.Events.Await(3), ElementsAre("close frame", "closed", "closed"));
}

TEST_F(WebServer, AnImportKeepsTheStoreInStepWithTheDirectory) {
    // None of these names may show up in the list below, nor may the empty file.
    for (const char* name : {".hidden", "!notes.html", "Thumbs.db", "font.ttf", "logo.svg.txt", ".git/config"})
        Dir.Write("site/"s + name, "left out");
    Dir.Write("site/empty.txt", "");
    // The quote in the name has to survive the SQL, and noise does not shrink when compressed.
    Dir.Write("site/o'neil.txt", Noise(1000));
    Dir.Write("site/pack.ZIP", Script);
    std::filesystem::remove(Dir.Path("site/index.html"));
    ASSERT_TRUE(Site.ImportDirectory(Dir.Path("site/"), "/web"));
    // The removed index.html has lost its row. The script is flagged 2, but the same content under
    // the name pack.ZIP is flagged 0.
    const std::vector<std::string> files = {"/web/js/app.js 2", "/web/o'neil.txt 0", "/web/pack.ZIP 0"};
    EXPECT_EQ(Site.List(), files);

    // The counter covers every row written, so an equal value proves that neither the repeated
    // import nor the one from a missing directory touched the store.
    const int64_t changes = Site.Store.GetTotalChanges();
    EXPECT_TRUE(Site.ImportDirectory(Dir.Path("site"), "/web"));
    EXPECT_FALSE(Site.ImportDirectory(Dir.Path("missing"), "/web", true));
    EXPECT_EQ(Site.Store.GetTotalChanges(), changes);
}

TEST_F(WebServer, AFileThatCannotBeStoredKeepsItsOldRowAndFailsTheImport) {
    // Refuses this one name, so the import fails for it but has to carry on with the other file.
    Site.Store.Execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON filesystem WHEN new.name='index.html' "
        "BEGIN SELECT RAISE(ABORT,'refused'); END");
    Dir.Write("site/index.html", "new");
    Dir.Write("site/later.txt", "later");
    EXPECT_FALSE(Site.ImportDirectory(Dir.Path("site"), "/web"));
    EXPECT_THAT(Ask("GET /start"), EndsWith("<p>home"));
    EXPECT_THAT(Ask("GET /web/later.txt"), EndsWith("later"));
}

TEST_F(WebServer, AStoreThatCannotBeReadAnswersAFailureAndTakesNoImport) {
    // SQLite's abs() overflows on the smallest integer, which makes every read of the view fail.
    // The trigger notes each attempted insert in Written, where a count of 0 shows that the import
    // gave up before writing.
    ASSERT_TRUE(Site.Store.Execute(
        "ALTER TABLE filesystem RENAME TO Kept;"
        "CREATE VIEW filesystem AS SELECT * FROM Kept WHERE abs(-9223372036854775808);"
        "CREATE TABLE Written (name TEXT);"
        "CREATE TRIGGER written INSTEAD OF INSERT ON filesystem BEGIN INSERT INTO Written VALUES (new.name); END"));
    EXPECT_THAT(Ask("GET /start"), StartsWith("HTTP/1.1 500 "));
    EXPECT_FALSE(Site.HoldsFile("/web/index.html").Ok());

    Dir.Write("site/index.html", "new");
    EXPECT_FALSE(Site.ImportDirectory(Dir.Path("site"), "/web"));
    EXPECT_EQ(Ok(Site.Store.Read("SELECT count(*) FROM Written")).First().Int(0), 0);
    ASSERT_TRUE(Site.Store.Execute("DROP VIEW filesystem; ALTER TABLE Kept RENAME TO filesystem"));
    EXPECT_THAT(Ask("GET /start"), EndsWith("<p>home"));
}

TEST_F(WebServer, AReadOnlyStoreNeedsItsTableAndTakesNoImport) {
    Site.Close();
    // An empty file is a valid database without the table, which a read-only store cannot add.
    // Noise is no database at all and fails even when writable.
    EXPECT_FALSE(Site.Open(Dir.Write("blank.kiv", ""), true));
    EXPECT_FALSE(Site.Open(Dir.Write("junk.kiv", Noise(5000))));
    ASSERT_TRUE(Site.Open(Dir.Path("gui.kiv"), true));
    EXPECT_FALSE(Site.ImportDirectory(Dir.Path("site"), "/other"));
    // The server has kept listening while the store was closed and opened again.
    EXPECT_THAT(Ask("GET /start"), EndsWith("<p>home"));
}

}  // namespace
}  // namespace orvan::test
