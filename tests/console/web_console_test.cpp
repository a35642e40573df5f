// Sessions as the web GUI drives them. Telnet sessions are in tests/system/test_console*.py.
#include <gmock/gmock.h>

#include <thread>

#include "base/exception.h"
#include "base/time/system_usage.h"
#include "console/admin_context.h"
#include "console/console.h"
#include "console/console_server.h"
#include "engine/device/communication_handler.h"
#include "support/scripted_automate.h"

namespace orvan {
namespace {

using testing::ContainsRegex;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// The number of this session is 66001, as the log lines below show, and the reader's is the next
// one.
constexpr int Admin = FirstWebConsoleId;
constexpr int Reader = FirstWebConsoleId + 1;

// Stands in for the running instance behind the console. Calls that a command should cause are
// recorded in Requests, and answers a test wants to vary are public members. The remaining
// overrides return fixed, empty values.
class TAdminInstance final : public test::TTestInstanceOf<TAdminContext> {
public:
    const TSharedLock& GetInstanceLock() const override { return Lock; }
    TConsolenHandler& GetConsoleServer() override { return Server; }
    TSystemUsage& GetSystemUsage() override { return Usage; }
    std::optional<std::string> GetConsoleUser(int id) override { return OnConsoleUser(id); }
    std::string GetLabel() const override { return {}; }
    xtime GetStartTime() const override { return {}; }
    bool IsStopped() const override { return false; }
    uint64_t GetActivationAttempts() const override { return 0; }
    void ReloadFeatures() override {}
    void DropConnectorLinkAtNextStart() override {}
    void RecheckConnectorLinkAtNextStart() override {}
    // Throws to show that a failing command ends without taking its session along.
    bool RestoreDatabase(const std::string&) override { MY_THROW("disk on fire"); }
    size_t RunImports(const std::function<bool()>&) override {
        Requests.Add("import");
        return ImportsLeft;
    }
    std::vector<TWaitingErrorRow> GetWaitingErrorRows() const override { return {}; }
    std::string GetForcedBackupRefusal() const override { return {}; }

    std::function<std::optional<std::string>(int)> OnConsoleUser = [](int) { return std::nullopt; };
    size_t ImportsLeft = 0;
    TSharedLock Lock;
    TSystemUsage Usage;
    // Declared last, so it is built after the lock and the usage data that it can reach through
    // this instance, and destroyed before them.
    TAdminConsole Server{"orvan", this};
};

/// Holds a lock on another thread until the end of the block.
class TStuckLock {
public:
    // The constructor returns once the other thread has the lock, so the caller can rely on it
    // being held. It must be another thread: a lock may let its own thread in again.
    explicit TStuckLock(const TSharedLock& lock)
        : Holder([this, &lock] {
              const scope_lock held(lock);
              Taken.Set();
              Released.Wait();
          }) {
        Taken.Wait();
    }
    // Has to signal before the members go, since the thread's destructor joins and would otherwise
    // wait for ever.
    ~TStuckLock() { Released.Set(); }

private:
    platform::TEvent Taken;
    platform::TEvent Released;
    // Declared after both events, because the thread uses them from its start until it is joined.
    std::jthread Holder;
};

/// The output without its colour marks and without the last prompt.
std::string Visible(xstring output) {
    // Without a prompt rfind gives npos, which min turns into the length, so that nothing is
    // erased instead of an exception being thrown.
    output.erase(std::min(output.rfind("orvan"), output.size()));
    // A mark such as "<!--117-->" goes from its opening to the three characters of its end.
    for (size_t mark; (mark = output.find("<!--")) != std::string::npos;)
        output.erase(mark, output.find("-->", mark) + 3 - mark);
    return output;
}

// Gives every test two sessions on one server, Admin with permission to write and Reader without.
// Run sends a line the way the web GUI does and strips colours and prompt, so tests that care
// about those call WebConsoleCommand directly.
class WebConsole : public testing::Test {
protected:
    WebConsole() {
        Server.CreateConsole(Admin, "10.0.0.7", true);
        Server.CreateConsole(Reader, "10.0.0.8", false);
    }

    std::string Run(std::string_view line, int id = Admin) { return Visible(Server.WebConsoleCommand(id, line)); }

    test::TJournal Journal;
    TAdminInstance Instance;
    // A reference into Instance, so it has to be declared after it.
    TConsolenHandler& Server = Instance.Server;
};

TEST_F(WebConsole, ItRunsEveryLineOfATextAndMarksItsColours) {
    // A carriage return separates the lines, and each line is followed by a new prompt, here
    // already with the directory that the first line entered.
    EXPECT_EQ(
        Server.WebConsoleCommand(Admin, "cd task\rnonsense"),
        "<!--117-->orvan:/task/ # <!--15--><!--7-->unknown command: nonsense\r\n<!--117-->orvan:/task/ # <!--15-->");
    // A number without a session gets an empty text, not even a prompt. The same holds once a
    // session is closed.
    EXPECT_EQ(Server.WebConsoleCommand(7, "dir"), "");

    Server.CloseConsole(Admin);
    EXPECT_EQ(Server.WebConsoleCommand(Admin, "dir"), "");
    EXPECT_THAT(Instance.Log.Lines("66001"),
                ElementsAre("console: create '66001@orvan' (client: 10.0.0.7)", "console: destroy '66001@orvan'"));
}

TEST_F(WebConsole, DirectoriesAreEnteredAndLeft) {
    struct TStep {
        const char* Line;
        const char* Directory;
        bool Found = true;
    };
    // The steps share one session, so each starts where the one before it ended. Going up from the
    // root stays there without complaint, names are case-sensitive, and a backslash works as a
    // slash. "../sql" is refused although /sql/ exists, and a refused step leaves the directory as
    // it was.
    for (const auto& [line, directory, found] : std::initializer_list<TStep>{
             {"..", "/"},
             {"cd", "/", false},
             {"cd SQL", "/", false},
             {"cd  proc//", "/proc/"},
             {"cd msg", "/proc/msg/"},
             {"cd..", "/proc/"},
             {"cd ../sql", "/proc/", false},
             {"cd \\dev", "/dev/"},
             {"cd 1", "/dev/", false},
             {"cd ..", "/"},
         }) {
        const xstring output = Server.WebConsoleCommand(Admin, line);
        EXPECT_THAT(output, HasSubstr(Concat("orvan:", directory, " # "))) << line;
        EXPECT_EQ(Visible(output), found ? "" : "directory not found\r\n") << line;
    }
}

TEST_F(WebConsole, CommandsRaiseTheirTriggers) {
    // Demands exactly one new request for each line and no output, so a command that raises two
    // triggers or answers as well is noticed.
    const auto expectTriggers = [&](std::initializer_list<std::pair<const char*, int>> commands) {
        for (const auto& [line, code] : commands) {
            const size_t before = Instance.Requests.Lines().size();
            EXPECT_EQ(Run(line), "") << line;
            const auto requests = Instance.Requests.Lines();
            ASSERT_EQ(requests.size(), before + 1) << line;
            EXPECT_EQ(requests.back(), Concat("trigger ", code)) << line;
        }
    };
    // Before the dispatcher is initialized all three lines ask for activation. Afterwards the same
    // "restart kiv" raises 11108.
    expectTriggers({{"activate", 11101}, {"start kiv", 11101}, {"restart kiv", 11101}});
    Instance.Dispatcher.Initialize();
    // The remaining lines are given in /sql/, which shows that these commands do not depend on the
    // directory.
    Run("cd sql");
    expectTriggers({
        {"deactivate", 11116},    {"stop kiv", 11102},       {"STOP sql KIV", 11104},  {"restart kiv", 11108},
        {"start ksh", 11105},     {"stop ksh", 11106},       {"start log", 14001},     {"stop log", 14002},
        {"restart web", 13000},   {"syncstatus", 11006},     {"backup", 11107},        {"csa", 11005},
        {"refresh", 11008},       {"refresh all", 11008},    {"clear inhouse", 11003}, {"clear taa", 11030},
        {"clear history", 11007}, {"clear messages", 11004}, {"clear error", 11011},   {"clear peak", 11040},
        {"clear backup", 11110},  {"clear eod", 11012},      {"shutdown", 11103},
    });
}

TEST_F(WebConsole, AnImportSaysWhetherItTookEveryFile) {
    Run("cd sql");
    EXPECT_EQ(Visible(Run("import")), "import: done\r\n");
    // The number of files left over decides the answer: none is "done", any other number is
    // reported.
    Instance.ImportsLeft = 2;
    EXPECT_EQ(Visible(Run("import")), "import: 2 files not imported, the log says why\r\n");
    EXPECT_EQ(Instance.Requests.Lines(), std::vector<std::string>(2, "import"));
}

TEST_F(WebConsole, OtherLinesOnlyAnswer) {
    // An empty answer means that the line is accepted in silence. The first "time" value is one
    // second in raw units, counted from the start of 2001; the second is beyond the valid range.
    // "kill Bill" shows that the parameter is turned into lower case before it is repeated.
    const std::pair<const char*, std::string> answers[] = {
        {"", ""},
        {"getip", "unknown command: getip"},
        {"clear", "unknown command: clear"},
        {"refresh", "unknown command: refresh"},
        {"LS", "unknown command: LS"},
        {"dir\b", "unknown command: dir\b"},
        {"SHUTDOWN", "missing parameter"},
        {"shutdown now", "unknown parameter: now"},
        {"shutdown 3", "connector '3' not found"},
        {"deactivate", "interface already deactivated"},
        {"start engine", "wrong parameter"},
        {"backup it", "unknown parameter:  it"},
        {"restore sql", "no backup file found"},
        {"kill Bill", "unknown parameter:  bill"},
        {"kill automate 20.1", "automate '20.1' not found"},
        {"kill ref 1", "messages not activated"},
        {"kill users", ""},
        {"kill socket", ""},
        {"kill dev", ""},
        {"restart dev 1", ""},
        {"clear memory", ""},
        {"clear user", ""},
        {"xxx 1", ""},
        {"find Meier", "fts not enabled"},
        {"ipconfig /all", "not supported"},
        {"time 536870912", "2001.01.01 00:00:01.000"},
        {"time 9223372036854775807", "invalid timestamp"},
        {"getip 127.0.0.1", "\r\n127.0.0.1\r\n\r\n 127.0.0.1\r\n"},
    };
    // Answers end with a line break, but a silent command must not produce one either.
    for (const auto& [line, answer] : answers)
        EXPECT_EQ(Run(line), answer.empty() ? "" : answer + "\r\n") << line;
    // None of the lines above may have reached the instance as a request.
    EXPECT_THAT(Instance.Requests.Lines(), ElementsAre());
}

TEST_F(WebConsole, OnlyASessionWithPermissionWrites) {
    Run("cd sql");
    Run("cd sql", Reader);
    // Creating a session again under a number in use must not raise its permission; the refusals
    // below depend on that.
    Server.CreateConsole(Reader, "10.0.0.8", true);
    // The semicolon inside the quotes is part of the value and does not split the statement.
    EXPECT_EQ(Run("create table Notes (Text NOT NULL); insert into Notes values (\"a;b\")"), "");
    EXPECT_THAT(Run("insert into Notes values (NULL)"), HasSubstr("sql error #19 NOT NULL constraint failed"));

    for (const char* line : {"delete from Notes", "select 1; delete from Notes", "dir Notes 1; delete from Notes",
                             "pragma user_version", "with x as (select 1) delete from Notes"})
        EXPECT_EQ(Run(line, Reader), "permission required\r\n") << line;
    // The row is still there, so no part of the refused lines was carried out.
    EXPECT_EQ(Run("dir Notes Text='a;b'", Reader), "\r\n Text  \r\n a;b   \r\n\r\n");
    EXPECT_EQ(Run("SELECT * from Notes where 0", Reader), "no record(s) found\r\n");
    EXPECT_EQ(Run("select * from Nowhere", Reader), "sql error #1 no such table: Nowhere\r\n");
}

TEST_F(WebConsole, TablesAndValuesAreShownForTheBrowser) {
    Run("cd sql\rcreate table my_notes (Text); insert into my_notes values (1), (2)");
    // The plain listing leaves this table out; with /a it appears together with its two rows.
    EXPECT_THAT(Run("ll"), Not(HasSubstr("my_notes")));
    EXPECT_THAT(Run("ll /a"), HasSubstr("\n       2    my_notes "));
    // Markup goes into a CDATA section with the blanks between its tags removed. The column is the
    // original 17 characters plus two wide, so the remaining 15 are followed by four spaces, and
    // the CDATA marks take no width. An unfinished tag stays plain text. The bytes 4d fc are not
    // valid UTF-8 and are converted from Latin-1.
    EXPECT_EQ(Run("select '<a> <b>1</b> </a>' x, '<a' y, cast(x'4dfc' as text) Flags"),
              "\r\n x                   y    Flags  \r\n <![CDATA[<a><b>1</b></a>    ]]> <a   Mü     \r\n\r\n");
    // Text that is already UTF-8 must not be converted a second time.
    EXPECT_THAT(Run("select 'Mü' Flags"), HasSubstr(" Mü "));

    // With the database closed every command still has to answer, each in its own words, and not
    // throw.
    Instance.Database.Close();
    EXPECT_EQ(Run("dir"), "no tables found\r\n");
    EXPECT_EQ(Run("select 1"), "sql error #1 null pointer 'sqldatabase'\r\n");
    EXPECT_EQ(Run("find x"), "database not connected\r\n");
    EXPECT_EQ(Run("backup sql"), "backup failed\r\n");
}

TEST_F(WebConsole, AnOverlongLineIsDroppedWholeAndAnExceptionEndsOnlyItsCommand) {
    // Both ends of the long line are a valid command, so cutting it at either side would raise
    // trigger 11011. Only the next line may run.
    EXPECT_EQ(Run("clear error" + std::string(TConsole::MaxLineLength, ' ') + "clear error\rcsa"), "");
    EXPECT_THAT(Instance.Requests.Lines(), ElementsAre("trigger 11005"));

    // The backup comes first, because without a file "restore sql" stops before it reaches the
    // instance that throws.
    EXPECT_EQ(Run("backup sql"), "backup successful\r\n");
    // The prompt shows that the session goes on; the text of the exception is found in the log.
    EXPECT_THAT(Server.WebConsoleCommand(Admin, "restore sql"), HasSubstr("orvan:/ # "));
    EXPECT_TRUE(Instance.Log.Has("exception: disk on fire"));
}

TEST_F(WebConsole, TheSessionListAsksTheGuiWithNoLockHeldAndOutlivesItsOwnSession) {
    // The question mark stands for a session whose user the GUI does not know.
    EXPECT_THAT(Run("cd user\rdir"), ContainsRegex("66001 +virtual +\\? +\r\n 66002 +virtual +\\? "));

    // As the GUI's clean-up would, on its own thread, while this command waits for the GUI.
    Instance.OnConsoleUser = [&](int id) {
        // The join makes the listing wait until another thread has closed the session. If the
        // listing held a lock that CloseConsole needs, both would wait for ever. Every listed
        // session is closed this way, including the one that runs the command.
        std::jthread([&] { Server.CloseConsole(id); }).join();
        return "anna";
    };
    EXPECT_THAT(Run("dir"), ContainsRegex("66001 +virtual +anna "));
    // Both sessions are gone, and yet the command above delivered its full answer.
    EXPECT_TRUE(Server.GetConsoles().empty());
}

TEST_F(WebConsole, StuckLocksAreReportedAndNotWaitedFor) {
    // The two run side by side, because each takes ten seconds.
    TAdminInstance busy;
    busy.Server.CreateConsole(Admin, "", true);
    // Declared after busy, so the thread is joined before the instance it works on is destroyed.
    const std::jthread other([&] {
        const TStuckLock stuck(busy.Lock);
        EXPECT_THAT(busy.Server.WebConsoleCommand(Admin, "csa"), HasSubstr("interface busy, command ignored\r\n"));
        // The command was really ignored, not merely delayed: no request was recorded.
        EXPECT_THAT(busy.Requests.Lines(), ElementsAre());
    });

    Instance.Config.SetValue("ComServer", "Timeout", "1");
    // The shorter timeout takes effect when the configuration is read, so this has to follow
    // SetValue.
    Instance.Vantor.ReadConfig();
    const TStuckLock link(Instance.Vantor);
    const TStuckLock database(Instance.Database.GetConnection().GetLock());
    // Each line reports its own lock, so two stuck ones do not keep the free dispatcher from being
    // shown as ok.
    EXPECT_THAT(Run("dir"),
                ContainsRegex("dispatcher sub: +ok +\r\n vantor communication: +locked +\r\n database: +locked"));
}

TEST_F(WebConsole, AutomatesAreListedInOrderWithTheirState) {
    EXPECT_EQ(Run("cd automate"), "");
    EXPECT_EQ(Run("dir"), "no automate(s) found\r\n");
    Instance.Dispatcher.Initialize();
    // Returns the scripted type, because the tests need to lock an automate or run code in it,
    // which the dispatcher's own pointer does not offer without the cast.
    const auto start = [&](TAutomateId id, int kind) {
        return std::static_pointer_cast<test::TScriptedAutomate>(Instance.Dispatcher.StartAutomate(
            std::make_unique<test::TScriptedAutomate>(Instance.Dispatcher, id, kind, Journal)));
    };
    // Started out of order on purpose: 90.2, 90.1 and 80.1 must be listed as 80.1, 90.1 and 90.2.
    const auto blocked = start({90, 2}, TMessageKind::KivError);
    const auto waiting = start({90, 1}, TMessageKind::KivError);
    start({80, 1}, TMessageKind::Special);
    waiting->Do([](auto& self) { self.ChangeState("sent", 1h); });

    // The listing cannot look into an automate whose lock is held. It fills those columns with "-"
    // and the state "blocked" instead of waiting.
    const TStuckLock stuck(*blocked);
    const std::string listing = Run("dir");
    EXPECT_THAT(listing, ContainsRegex("\n 80 +1 +(idle|busy) +0x[0-9A-F]{6} [^\n]* 0 +0 +- [^\n]*"
                                       "\n 90 +1 +busy +0x[0-9A-F]{6} +[0-9:.]{12} [0-9hms ]+ 0 +0 +0 +sent +\r"
                                       "\n 90 +2 +busy [^\n]* - +- +- +blocked "));
    // With /t the hour set above appears as 3600000 milliseconds.
    EXPECT_THAT(Run("dir /t"), HasSubstr(" 3600000 "));
}

TEST_F(WebConsole, AHandlerWithoutADeviceKeepsItsColumnsAndOneWithListenersIsNotKilled) {
    const auto handler = std::make_shared<TCommunicationHandler>(Instance.Dispatcher, "broken", 4, "no configuration");
    Instance.Dispatcher.GetHandlers().AddHandler(handler);
    // Without a device the cells read "n/a" instead of being left out, or the later columns would
    // shift.
    EXPECT_THAT(Run("cd dev\rdir"), ContainsRegex("\n 4 +unknown +n/a +n/a +n/a +0 +0 +broken +\r\n"));

    // A registered listener still expects calls from the handler, so the kill is refused from now
    // on.
    handler->Register(TDeviceEvent::State, [](const TDeviceNotice&) {});
    EXPECT_EQ(Run("kill dev 4"), "can not remove device '4', because callbacks registered\r\n");
}

TEST_F(WebConsole, ListingsAndKillsSurviveAnEngineThatComesAndGoes) {
    // Written by the engine thread and read by the test, hence atomic. It is declared before the
    // thread, which is stopped and joined first at the end.
    std::atomic<int> activations = 0;
    const std::jthread engine([&](const std::stop_token& stop) {
        for (TDispatcher& dispatcher = Instance.Dispatcher; !stop.stop_requested(); ++activations) {
            dispatcher.Initialize();
            dispatcher.StartAutomate(std::make_unique<test::TScriptedAutomate>(dispatcher, TAutomateId{90, 1},
                                                                               TMessageKind::KivError, Journal));
            dispatcher.GetHandlers().AddHandler(std::make_shared<TCommunicationHandler>(dispatcher, "device", 1, ""));
            // Leaves the commands a moment in which the engine is up; without it they would mostly
            // meet one that is being built or torn down.
            platform::Sleep(5ms);
            dispatcher.Shutdown();
        }
    });
    // Runs until the engine has come and gone 20 times, so the commands meet it in many states.
    // What they answer depends on timing; only the prompt at the end and a log without exceptions
    // are certain.
    while (activations < 20) {
        for (const char* line : {"cd /\rdir", "check", "cd /automate\rdir", "cd /dev\rdir", "cd /proc\rdir",
                                 "kill automate 90.1", "kill dev 1", "kill ref 1"})
            EXPECT_THAT(Server.WebConsoleCommand(Admin, line), testing::EndsWith(" # <!--15-->"));
    }
    EXPECT_FALSE(Instance.Log.Has("exception"));
}

// Without an instance the prompt gets another name and colour, and the directories and commands
// that need one are unknown.
TEST(UnboundConsole, ItKnowsOnlyTheProcess) {
    TAdminConsole server("orvan", nullptr);
    server.CreateConsole(Admin, "", true);
    const auto run = [&](std::string_view line) { return Visible(server.WebConsoleCommand(Admin, line)); };

    EXPECT_EQ(server.WebConsoleCommand(Admin, ""), "<!--196-->orvan/bo:/ # <!--15-->");
    EXPECT_EQ(run("cd sql"), "directory not found\r\n");
    EXPECT_EQ(run("check"), "unknown command: check\r\n");
    EXPECT_EQ(run("clear error"), "unknown parameter:  error\r\n");
    // These lines pass in silence and do not touch the null instance. The last two leave the
    // session in /proc/, where the listing below needs it; a filter that matches nothing prints
    // nothing, not even a header.
    for (const char* line :
         {"shutdown", "syncstatus", "clear messages", "kill task 1", "kill automate 1.1", "kill sid 1", "kill dev",
          "kill ref 1", "xxx", "cd task", "dir", "cd /proc", "dir /fnothing"})
        EXPECT_EQ(run(line), "") << line;

    // Exists so that there is a task handler to list. The filter ignores case: "TASK" finds
    // TTaskHandler and leaves out the memory line.
    const TScheduler scheduler(nullptr);
    EXPECT_THAT(run("dir /kt /fTASK"), AllOf(HasSubstr("TTaskHandler"), Not(HasSubstr("memory"))));
}

}  // namespace
}  // namespace orvan
