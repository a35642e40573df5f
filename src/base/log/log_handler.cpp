#include "base/log/log_handler.h"

#include <algorithm>

#include "base/files/files.h"
#include "base/log/log.h"
#include "base/text/xstream.h"
#include "platform/terminal.h"

namespace orvan {
namespace {

constexpr auto BatchWindow = 450ms;
constexpr int OpenAttempts = 5;
constexpr int FirstReportedAttempt = 3;
constexpr auto OpenPause = 100ms;

std::string LinesFor(TLogMask mask, const std::deque<TLogEntry>& batch) {
    xstream lines;
    for (const TLogEntry& entry : batch) {
        if (entry.Mask & mask) {
            lines << '[' << entry.Level << "] " << entry.Time.Format(TimeStampFormat) << ' '
                  << xstring(entry.Text).ReplaceAll("\n", "\r\n") << (mask == MainLog ? "\r\n" : "\r");
        }
    }
    return std::move(lines).str();
}

}  // namespace

TLogHandler::TLogHandler(TLog& owner)
    : XThread("TLogHandler"),
      Owner(owner),
      Files{{MainLog, GetProgramDirectory() + GetProgramPath(true).TruncateAt(".") + ".log"}} {}

TLogHandler::~TLogHandler() {
    Terminate(platform::Infinite);
}

void TLogHandler::Suspend() {
    std::lock_guard lock(WriterMutex);
    ++Suspensions;
}

void TLogHandler::Resume() {
    std::lock_guard lock(WriterMutex);
    Suspensions = std::max(Suspensions - 1, 0);
    Owner.QueueEvent.Set();
}

TLogMask TLogHandler::AddFile(const std::string& path) {
    std::lock_guard lock(FilesMutex);
    if (const auto known = std::ranges::find(Files, path, &TLogFile::Path); known != Files.end()) {
        ++known->Users;
        return known->Mask;
    }

    const auto firstFreeFrom = [this](TLogMask mask) {
        while (mask != 0 && std::ranges::find(Files, mask, &TLogFile::Mask) != Files.end())
            mask <<= 1;
        return mask;
    };
    TLogMask mask = firstFreeFrom(Files.back().Mask);
    if (mask == 0)
        mask = firstFreeFrom(MainLog);
    if (mask != 0)
        Files.push_back({mask, path});
    return mask;
}

void TLogHandler::RemoveFile(TLogMask mask) {
    std::lock_guard lock(FilesMutex);
    if (const auto file = std::ranges::find(Files, mask, &TLogFile::Mask); file != Files.end() && mask != MainLog) {
        file->Users = std::max(file->Users - 1, 0);
        Owner.QueueEvent.Set();
    }
}

std::string TLogHandler::GetMainFileName() const {
    std::lock_guard lock(FilesMutex);
    return Files.front().Path;
}

void TLogHandler::SetMainFileName(const std::string& path) {
    std::lock_guard lock(FilesMutex);
    Files.front().Path = path;
}

void TLogHandler::Execute() {
    for (bool last = false; !last;) {
        platform::WaitAny({&GetTerminateEvent(), &Owner.QueueEvent});
        last = GetTerminateEvent().Wait(BatchWindow);
        std::lock_guard lock(WriterMutex);
        if (last || Suspensions == 0)
            Drain(last);
    }
}

// A writer never waits for callers that hold the queue: it comes back in its next pass. Only the last pass waits, so
// that no line is lost.
void TLogHandler::Drain(bool last) {
    std::unique_lock lock(FilesMutex);
    const auto taken = Owner.TakeQueue(last);
    if (!taken)
        return;
    const std::deque<TLogEntry>& batch = *taken;
    const auto files = Files;
    std::erase_if(Files, [](const TLogFile& file) { return file.Users == 0; });
    lock.unlock();

    if (batch.empty())
        return;
    const bool forwarding = Forwarding;
    if (forwarding) {
        for (const TLogEntry& entry : batch)
            Owner.OnEntry(entry);
    }
    if (FileLogging)
        WriteBatch(batch, files);
    if (forwarding)
        Owner.OnBatch();
}

void TLogHandler::WriteBatch(const std::deque<TLogEntry>& batch, const std::vector<TLogFile>& files) {
    for (const auto& [mask, path, users] : files) {
        const std::string lines = LinesFor(mask, batch);
        if (lines.empty())
            continue;
        platform::TFile file =
            mask == MainLog ? OpenMainFile(path) : platform::TFile(path, platform::TOpenMode::Append);
        ReportOutcome(path, file.IsOpen() && Write(file, path, lines, mask == MainLog ? "\r\n" : "\r"));
    }
}

platform::TFile TLogHandler::OpenMainFile(const std::string& path) {
    for (int attempt = 1;; ++attempt) {
        platform::TFile file(path, platform::TOpenMode::Append);
        if (file.IsOpen() || attempt == OpenAttempts)
            return file;
        if (attempt >= FirstReportedAttempt)
            Owner.OnLogFileOpenFailed(path);
        platform::Sleep(OpenPause);
    }
}

/// False when not every line reached the file. A full disk may take part of a line, which the next lines must not
/// continue: they begin on a line of their own.
bool TLogHandler::Write(platform::TFile& file, const std::string& path, std::string_view lines,
                        std::string_view lineEnd) {
    const bool broken = BrokenLines.contains(path);
    if ((broken && !file.Write(lineEnd)) || !file.Write(lines) || !file.Close()) {
        BrokenLines.insert(path);
        return false;
    }
    BrokenLines.erase(path);
    return true;
}

/// Says on standard error once that a file loses lines, and once that it has them again: the log cannot say it.
void TLogHandler::ReportOutcome(const std::string& path, bool written) {
    if (written ? Failing.erase(path) == 0 : !Failing.insert(path).second)
        return;
    platform::PrintErrorLine(written ? Concat("log: ", path, " is written again")
                                     : Concat("log: cannot write ", path, " (", platform::LastFileError().Text,
                                              "), its lines are lost until that works again"));
}

}  // namespace orvan
