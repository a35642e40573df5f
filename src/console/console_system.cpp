// The commands about the process and its machine.
#include <algorithm>

#include "base/scheduler/scheduler.h"
#include "base/text/xstream.h"
#include "base/text/xstringlist.h"
#include "base/time/system_usage.h"
#include "console/admin_context.h"
#include "console/console.h"
#include "engine/automate/automate.h"
#include "engine/dispatch/dispatcher.h"
#include "net/socket/ping.h"
#include "net/socket/socket_tools.h"
#include "platform/wall_clock.h"

namespace orvan {
namespace {

using enum TTextTable::TAlignment;

constexpr std::string_view TimeFormat = "%Y.%m.%d %H:%M:%S";

/// By TTaskState.
constexpr std::string_view TaskStates[] = {"pending", "run", "done", "failed"};

void NameAutomateThreads(std::vector<TThreadInfo>& threads, const TDispatcher& dispatcher) {
    for (const auto& automate : dispatcher.GetAutomates()) {
        for (TThreadInfo& thread : threads) {
            if (thread.Id == automate->GetThreadId())
                thread.Name += Concat(' ', automate->AutomateNumber, '.', automate->AutomateClass);
        }
    }
}

/// Empty when the system did not tell.
xstring CreationText(const TThreadInfo& thread) {
    if (thread.Created == std::chrono::system_clock::time_point())
        return "";
    return xtime::FromSystemClock(thread.Created).Format(TimeFormat);
}

/// "0d 01:02:03.004.005"
std::string CpuTimeText(platform::TCpuTime time) {
    const auto days = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::hh_mm_ss clock(std::chrono::floor<std::chrono::microseconds>(time - days));
    const auto micro = static_cast<int>(clock.subseconds().count());
    std::string text = Concat(days.count(), "d ");
    AppendFormat(text, "%02d:%02d:%02d.%03d.%03d", static_cast<int>(clock.hours().count()),
                 static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()), micro / 1000,
                 micro % 1000);
    return text;
}

xstring PercentText(int percent, int factor) {
    return percent < 0 || factor == 0 ? "-" : Concat(percent * factor, " %");
}

xstring MemoryText(uint64_t bytes) {
    return xstring::FormatFloat("%.3f k", static_cast<float>(bytes) / 1024 / 1000);
}

}  // namespace

void TConsole::ListTasks(const xstring&) {
    if (!Instance || IsInterfaceBusy())
        return;
    const auto tasks = Instance->GetScheduler().GetTasks();
    if (tasks.empty())
        return WriteLine("no task(s) found", TColor::Notice);

    TTextTable table({{"no", 10, 1}, {"name", 40}, {"state", 12}, {"execute time", 20}, {"time left", 30, 5}});
    for (const TScheduledTask& task : tasks) {
        table.AddCells({Concat(task.Id), task.Name, TaskStates[static_cast<size_t>(task.State)],
                        task.Due.Format(TimeFormat), task.Due.IsDue() ? "" : task.Due.DurationText()});
    }
    WriteTable(table);
}

void TConsole::ListMessageFigures(const xstring&) {
    if (!IsInterfaceBusy())
        WriteLine("peak measure not available", TColor::Notice);
}

void TConsole::ListProcess(const xstring& line) {
    ListThreads(xstringlist(line, " "));
    if (Instance)
        ListProcessUsage();
}

void TConsole::ListThreads(const xstringlist& options) {
    std::vector<TThreadInfo> threads = XThread::GetThreadList(true);
    if (Instance)
        NameAutomateThreads(threads, Instance->GetDispatcher());
    if (options.Contains("/kt", true))
        std::ranges::sort(threads, XThread::CompareKernelTime);
    else if (options.Contains("/ut", true))
        std::ranges::sort(threads, XThread::CompareUserTime);

    if (const xstring filter = options.Contains("/f", false) ? options.GetValue("/f") : ""; !filter.empty())
        std::erase_if(threads, [&](const TThreadInfo& thread) {
            return !xstring(thread.Name).Matches(filter, TMatchCase::Ignore);
        });
    if (threads.empty())
        return;

    TTextTable table({{"pid", 12, 1},
                      {"kernel time", 22},
                      {"user time", 22},
                      {"st", 4, 0, Right},
                      {"pr", 7, 2, Right},
                      {"creation time", 24, 2},
                      {"thread", 25},
                      {"parent", 18}});
    for (const TThreadInfo& thread : threads) {
        table.AddCells({IdText(thread.Id), CpuTimeText(thread.Times.Kernel), CpuTimeText(thread.Times.User),
                        Concat(thread.State), Concat(thread.Priority), CreationText(thread), thread.Name,
                        IdText(thread.CreatorId)});
    }
    WriteTable(table, 1);
}

void TConsole::ListProcessUsage() {
    TSystemUsage& usage = Instance->GetSystemUsage();
    const auto [percent, times] = usage.GetProcessCpuUsage();
    const auto memory = usage.GetProcessMemory().value_or(platform::TProcessMemory());

    TTextTable table({{"pid", 12, 1},
                      {"kernel time", 22},
                      {"user time", 22},
                      {"core", 6, 0, Right},
                      {"cpu", 8, 0, Right},
                      {"memory", 16, 3},
                      {"peak", 16}});
    table.AddCells({IdText(platform::CurrentProcessId()), CpuTimeText(times.Kernel), CpuTimeText(times.User),
                    PercentText(percent, 1), PercentText(percent, usage.GetProcessorCount()),
                    MemoryText(memory.WorkingSetSize), MemoryText(memory.PeakWorkingSetSize)});
    WriteTable(table, 3);
}

void TConsole::CmdTime(const xstring& line) {
    const auto raw = line.After("time").ToNumber<int64_t>();
    const xtime time = raw == 0 ? xtime::Now() : xtime(raw);
    if (!time.IsValid())
        return WriteLine("invalid timestamp", TColor::Unchanged);

    xstring text = time.Format(TimeStampFormat);
    if (raw == 0)
        text +=
            Concat(" dst: ", xtime::IsDaylightSaving(), " gmt: ", -platform::ReadWallClock().StandardOffset.count());
    WriteLine(text, TColor::Unchanged);
}

void TConsole::CmdGetIp(const xstring& line) {
    const xstring host = line.After(" ").Trim();
    const auto addresses = ResolveHost(host, TAddressFamily::Any);
    if (addresses.empty())
        return WriteLine(Concat("host '", host, "' not found"), TColor::Notice);

    Write(Concat("\r\n", host.empty() ? "localhost" : host, "\r\n\r\n"), TColor::Plain);
    for (const std::string& address : addresses)
        WriteLine(' ' + address, TColor::Address);
    Write("\r\n", TColor::Plain);
}

void TConsole::CmdPing(const xstring& line) {
    Write("\r\n" + Ping(line.After(" ")).Report, TColor::Plain);
}

void TConsole::CmdNotSupported(const xstring&) {
    WriteLine("not supported", TColor::Notice);
}

void TConsole::CmdDispatcher(const xstring& line) {
    if (Instance && line.starts_with("xxx"))
        Instance->GetDispatcher().OnConsoleCommand(line.After("xxx"));
}

}  // namespace orvan
