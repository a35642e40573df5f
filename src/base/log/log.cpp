#include "base/log/log.h"

#include <utility>

#include "base/log/log_handler.h"
#include "platform/terminal.h"

namespace orvan {

TLog::TLog(size_t capacity) : Capacity(capacity) {}

TLog::~TLog() {
    StopWriter();
}

void TLog::Log(std::string_view text, TLevel level, TLogMask mask) {
    if (ConsoleEcho && mask == MainLog)
        platform::PrintLine(text);
    if (text.empty() || mask == 0)
        return;
    {
        std::lock_guard lock(LogMutex);
        Queue.push_back({xtime::Now(), level, mask, std::string(text)});
        if (Queue.size() > Capacity)
            Queue.erase(Queue.begin(), Queue.begin() + std::ssize(Queue) / 10 + 1);
    }
    QueueEvent.Set();
    if (level == TLevel::Error)
        OnError(text);
}

void TLog::StartWriter(bool fileLogging) {
    std::unique_lock lock(LogMutex);
    const bool fresh = !Writer;
    if (fresh)
        Writer = std::make_shared<TLogHandler>(*this);
    const auto writer = Writer;
    lock.unlock();

    writer->FileLogging = fileLogging;
    if (fresh)
        writer->Create();
}

void TLog::StopWriter() {
    std::unique_lock lock(LogMutex);
    const auto writer = std::move(Writer);
    lock.unlock();

    if (writer)
        writer->Terminate(platform::Infinite);
}

void TLog::SuspendWriter() {
    if (const auto writer = GetWriter())
        writer->Suspend();
}

void TLog::ResumeWriter() {
    if (const auto writer = GetWriter())
        writer->Resume();
}

void TLog::SetForwarding(bool on) {
    if (const auto writer = GetWriter())
        writer->Forwarding = on;
}

bool TLog::IsQueueEmpty() const {
    const std::unique_lock lock(LogMutex, std::try_to_lock);
    return lock.owns_lock() && Queue.empty();
}

bool TLog::WaitUntilWritten() const {
    constexpr int Checks = 9;
    for (int check = 0; check < Checks; ++check) {
        if (IsQueueEmpty())
            return true;
        platform::Sleep(100ms);
    }
    return false;
}

std::string TLog::GetLogFileName() const {
    const auto writer = GetWriter();
    return writer ? writer->GetMainFileName() : std::string();
}

void TLog::SetLogFileName(const std::string& path) {
    if (const auto writer = GetWriter(); writer && !path.empty())
        writer->SetMainFileName(path);
}

TLogMask TLog::AddLogFile(const std::string& path) {
    const auto writer = GetWriter();
    return writer && !path.empty() ? writer->AddFile(path) : 0;
}

void TLog::RemoveLogFile(TLogMask mask) {
    if (const auto writer = GetWriter())
        writer->RemoveFile(mask);
}

std::shared_ptr<TLogHandler> TLog::GetWriter() const {
    std::lock_guard lock(LogMutex);
    return Writer;
}

std::optional<std::deque<TLogEntry>> TLog::TakeQueue(bool wait) {
    std::unique_lock lock(LogMutex, std::defer_lock);
    if (wait) {
        lock.lock();
    } else if (!lock.try_lock()) {
        QueueEvent.Set();
        return std::nullopt;
    }
    return std::exchange(Queue, {});
}

}  // namespace orvan
