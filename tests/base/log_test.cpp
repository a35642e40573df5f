/*
 * Checks the log from the call that queues a line to the bytes in the files. Lines carry a mask
 * that selects their files, and a writer works through the queue apart from the threads that log.
 * The tests therefore stop the writer or poll before they read a file, and suspend or pause it
 * where lines have to pile up. A log subclass records what its hooks are told.
 */
#include "base/log/log.h"

#include <gmock/gmock.h>

#include <sys/resource.h>

#include <bit>
#include <csignal>
#include <thread>

#include "base/text/xstream.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace orvan {
namespace {

using testing::ElementsAre;
using testing::MatchesRegex;

class TRecordingLog : public TLog {
public:
    TRecordingLog(const test::TTempDir& directory, size_t capacity = 51200) : TLog(capacity) {
        ConsoleEcho = false;
        StartWriter(true);
        SetLogFileName(directory.Path("main.log"));
    }
    // The writer has to stop here, not in the base destructor, because by then the overrides and
    // the members they fill are gone. Tests that stopped it themselves make this a second call.
    ~TRecordingLog() override { StopWriter(); }

    std::vector<std::string> Errors, Forwarded;
    int OpenFailures = 0;
    // Atomic because a test polls it while the writer runs; the other records are read after
    // StopWriter.
    std::atomic<int> Batches = 0;

private:
    void OnError(std::string_view text) override { Errors.emplace_back(text); }
    void OnEntry(const TLogEntry& entry) override { Forwarded.push_back(entry.Text); }
    void OnBatch() override { ++Batches; }
    void OnLogFileOpenFailed(const std::string&) override { ++OpenFailures; }
};

std::vector<xstring> Texts(const xstring& file, std::string_view lineEnd) {
    std::vector<xstring> texts;
    for (const xstring& line : file.Split(lineEnd))
        texts.push_back(line.Mid(std::string_view("[7] 2024.09.15 13:45:07.123 ").size()));
    return texts;
}

TEST(Log, ALineGoesToTheFilesOfItsMask) {
    test::TTempDir directory;
    TRecordingLog log(directory);
    const TLogMask extra = log.AddLogFile(directory.Path("extra.log"));
    log.SetForwarding(true);
    log.Log("two\nlines", TLevel::Error, MainLog | extra);
    log.Log("extra only", TLevel::Info, extra);
    // With an empty mask the line reaches no hook either, although it is an error.
    log.Log("nowhere", TLevel::Error, 0);
    // Lines queued before the removal must still reach the file.
    log.RemoveLogFile(extra);
    log.StopWriter();

    EXPECT_THAT(directory.Read("main.log"), MatchesRegex("\\[1\\] [0-9.]{10} [0-9:]{8}\\.[0-9]{3} two\r\nlines\r\n"));
    // The main file ends its lines with "\r\n", an added file with "\r" alone. A line feed within
    // the text becomes "\r\n" in both.
    EXPECT_THAT(directory.Read("extra.log"), MatchesRegex("\\[1\\] .* two\r\nlines\r\\[6\\] .* extra only\r"));
    EXPECT_THAT(log.Errors, ElementsAre("two\nlines"));
    EXPECT_THAT(log.Forwarded, ElementsAre("two\nlines", "extra only"));
}

TEST(Log, EveryLineOfEveryThreadIsWrittenOnceAndInOrder) {
    constexpr int Threads = 8, Lines = 1000;
    test::TTempDir directory;
    TRecordingLog log(directory);
    const TLogMask both = MainLog | log.AddLogFile(directory.Path("extra.log"));
    std::vector<std::jthread> threads;
    for (int thread = 0; thread < Threads; ++thread) {
        threads.emplace_back([&, thread] {
            for (int line = 0; line < Lines; ++line)
                log.Log(Concat(thread, " ", line), TLevel::Routine, both);
        });
    }
    {
        TLogPause pause(log);
        const std::string before = directory.Read("main.log");
        // Clearing the vector joins the threads, so all their lines are queued while the pause
        // keeps the file unchanged. The default capacity of 51200 holds the 8002 lines without
        // loss.
        threads.clear();
        log.Log("0 1000", TLevel::Routine, both);
        // Waiting during a pause gives up and returns false instead of blocking for good.
        EXPECT_FALSE(log.WaitUntilWritten());
        EXPECT_EQ(directory.Read("main.log"), before);
    }
    EXPECT_TRUE(test::Eventually([&] { return log.IsQueueEmpty(); }));
    log.Log("0 1001", TLevel::Routine, both);
    log.StopWriter();

    const auto texts = Texts(directory.Read("main.log"), "\r\n");
    EXPECT_EQ(texts, Texts(directory.Read("extra.log"), "\r"));
    ASSERT_EQ(texts.size(), Threads * Lines + 2u);
    std::vector<int> next(Threads);
    // Threads may interleave, but the lines of each must count up without a gap. Thread 0 goes on
    // to 1001 with the two lines logged here.
    for (const xstring& text : texts)
        ASSERT_EQ(text.After(" ").ToNumber<int>(), next.at(text.ToNumber<size_t>())++);
}

TEST(Log, AFullQueueLosesItsOldestTenth) {
    test::TTempDir directory;
    TRecordingLog log(directory, 10);
    // With the writer suspended the queue fills to its 10 lines. The eleventh pushes out 1 and 2,
    // and stopping the writer still writes the remaining nine.
    log.SuspendWriter();
    for (int line = 1; line <= 11; ++line)
        log.Log(Concat(line), TLevel::Routine);
    log.StopWriter();
    EXPECT_EQ(Join(Texts(directory.Read("main.log"), "\r\n"), ","), "3,4,5,6,7,8,9,10,11");
}

TEST(Log, MasksOfRemovedFilesComeBackWhenAllAreTaken) {
    test::TTempDir directory;
    TRecordingLog log(directory);
    // Each new file takes the next free bit above that of the main log.
    for (int bit = std::countr_zero(MainLog) + 1; bit < 64; ++bit)
        ASSERT_EQ(log.AddLogFile(Concat("file", bit)), TLogMask{1} << bit);
    // A name that is already there gets its existing mask, here bit 9, even when no bit is free. A
    // new name gets 0.
    EXPECT_EQ(log.AddLogFile("file9"), 512u);
    EXPECT_EQ(log.AddLogFile("one more"), 0u);
    log.RemoveLogFile(1024);
    // The bit is not promised to be free at once after the removal, so adding is retried.
    EXPECT_TRUE(test::Eventually([&] { return log.AddLogFile("one more") == 1024; }));
}

TEST(Log, AFileStaysWhileASecondUserHasIt) {
    test::TTempDir directory;
    TRecordingLog log(directory);
    const TLogMask old = log.AddLogFile(directory.Path("till.log"));
    const TLogMask successor = log.AddLogFile(directory.Path("till.log"));
    log.RemoveLogFile(old);
    log.Log("first", TLevel::Info, successor);
    // Once the queue is empty the writer has been past the removal, so the second line shows that
    // the file outlived it.
    ASSERT_TRUE(test::Eventually([&] { return log.IsQueueEmpty(); }));
    log.Log("second", TLevel::Info, successor);
    log.StopWriter();
    EXPECT_THAT(Texts(directory.Read("till.log"), "\r"), ElementsAre("first", "second"));
}

TEST(Log, AMainFileThatCannotBeOpenedIsReportedAndSparesTheOthers) {
    test::TTempDir directory;
    TRecordingLog log(directory);
    // The directory "missing" does not exist and is not created for the log.
    log.SetLogFileName(directory.Path("missing/main.log"));
    log.Log("text", TLevel::Info, MainLog | log.AddLogFile(directory.Path("extra.log")));
    log.StopWriter();
    EXPECT_EQ(log.OpenFailures, 2);
    EXPECT_THAT(Texts(directory.Read("extra.log"), "\r"), ElementsAre("text"));
}

/// Lets files grow only so far, as a full disk does.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t size) {
        // Unless it is ignored, this signal ends the process. Ignored, it leaves the write to fail
        // with an error.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &Before);
        Set(size);
    }
    // Lifts the limit even when an assertion leaves the test early; a second call does no harm.
    ~TFileSizeLimit() { Lift(); }
    void Lift() { setrlimit(RLIMIT_FSIZE, &Before); }

private:
    void Set(rlim_t size) {
        // Only the soft limit is lowered, since an unprivileged process could not raise the hard
        // one again.
        const rlimit limit{.rlim_cur = size, .rlim_max = Before.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }

    rlimit Before{};
};

TEST(Log, AFailedWriteIsReportedOnceAndTheNextLinesBeginOnTheirOwn) {
    test::TTempDir directory;
    // Room for what the captured standard error needs, which the limit holds too.
    const std::string before(16384, '.');
    directory.Write("main.log", before);
    TRecordingLog log(directory);
    log.SetForwarding(true);
    // Waiting for the batch count puts each line in a batch of its own, so that two separate
    // writes fail.
    const auto written = [&](int batches) { return test::Eventually([&] { return log.Batches == batches; }); };

    testing::internal::CaptureStderr();
    // The 10 spare bytes take "[6] " and six characters of the date, as in "[6] 2024.0", before
    // the write is cut.
    TFileSizeLimit limit(before.size() + 10);
    log.Log("cut after the time", TLevel::Info);
    ASSERT_TRUE(written(1));
    log.Log("lost", TLevel::Info);
    ASSERT_TRUE(written(2));
    limit.Lift();
    log.Log("back", TLevel::Info);
    ASSERT_TRUE(written(3));
    log.StopWriter();
    const std::string errors = testing::internal::GetCapturedStderr();

    const std::string after = directory.Read("main.log").substr(before.size());
    // A line end closes the torn line before "back" is written, and "lost" does not come back.
    EXPECT_THAT(after, MatchesRegex("\\[6\\] [0-9.]{6}\r\n\\[6\\] .* back\r\n"));
    // Two failed writes give one message, and the recovery gives another.
    EXPECT_THAT(
        xstring(errors).Split("\n"),
        ElementsAre(MatchesRegex("log: cannot write .*/main.log \\(.+\\), its lines are lost until that works again"),
                    MatchesRegex("log: .*/main.log is written again")));
}

}  // namespace
}  // namespace orvan
