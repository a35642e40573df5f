// The command table, what all commands share, and the list of sessions.
#include <algorithm>

#include "base/text/xstream.h"
#include "console/admin_context.h"
#include "console/console.h"
#include "console/console_server.h"

namespace orvan {
namespace {

constexpr auto DotInterval = 250ms;
/// All telnet sessions stand still during a wait.
constexpr auto WaitLimit = 90s;

/// Which sessions may use a command. A handler for bound sessions alone can rely on the instance.
enum class TAudience { Bound, All };

/// A closing "*" stands for one character or more.
bool Matches(std::string_view pattern, std::string_view line) {
    if (!pattern.ends_with('*'))
        return line == pattern;
    return line.size() >= pattern.size() && line.starts_with(pattern.substr(0, pattern.size() - 1));
}

}  // namespace

struct TConsole::TConsoleCommand {
    std::string_view Pattern;
    std::string_view Directory;  ///< Empty for every directory.
    TAudience Audience;
    void (TConsole::*Handler)(const xstring& line);
};

bool TConsole::Dispatch(const xstring& line) {
    using enum TAudience;
    // The first row that fits runs.
    // clang-format off
    static constexpr TConsoleCommand Commands[] = {
        {"shutdown",      "",           All,   &TConsole::CmdShutdown},
        {"shutdown *",    "",           All,   &TConsole::CmdShutdown},
        {"activate",      "",           Bound, &TConsole::CmdInterface},
        {"deactivate",    "",           Bound, &TConsole::CmdInterface},
        {"restart dev *", "",           Bound, &TConsole::CmdRestartDevice},
        {"restart *",     "",           Bound, &TConsole::CmdInterface},
        {"syncstatus",    "",           All,   &TConsole::CmdInterface},
        {"csa",           "",           Bound, &TConsole::CmdInterface},
        {"backup",        "",           Bound, &TConsole::CmdInterface},
        {"backup *",      "",           Bound, &TConsole::CmdBackup},
        {"restore *",     "",           Bound, &TConsole::CmdRestore},
        {"start *",       "",           Bound, &TConsole::CmdInterface},
        {"stop *",        "",           Bound, &TConsole::CmdInterface},
        {"dir",           "/",          Bound, &TConsole::ListStatus},
        {"check",         "",           Bound, &TConsole::CheckStatus},
        {"dir",           "/automate/", Bound, &TConsole::ListAutomates},
        {"dir *",         "/automate/", Bound, &TConsole::ListAutomates},
        {"dir",           "/task/",     All,   &TConsole::ListTasks},
        {"dir",           "/dev/",      Bound, &TConsole::ListDevices},
        {"dir",           "/nvia/",     Bound, &TConsole::ListConnectors},
        {"dir *",         "/nvia/",     Bound, &TConsole::ListConnectors},
        {"dir",           "/sql/",      Bound, &TConsole::ListTables},
        {"dir *",         "/sql/",      Bound, &TConsole::ListTables},
        {"dir",           "/proc/msg/", Bound, &TConsole::ListMessageFigures},
        {"dir",           "/proc/",     All,   &TConsole::ListProcess},
        {"dir *",         "/proc/",     All,   &TConsole::ListProcess},
        {"refresh",       "/sql/",      Bound, &TConsole::CmdInterface},
        {"import",        "/sql/",      Bound, &TConsole::CmdInterface},
        {"refresh *",     "",           Bound, &TConsole::CmdInterface},
        {"kill *",        "",           All,   &TConsole::CmdKill},
        {"clear *",       "",           All,   &TConsole::CmdClear},
        {"find *",        "",           Bound, &TConsole::CmdFind},
        {"ping *",        "",           All,   &TConsole::CmdPing},
        {"ipconfig",      "",           All,   &TConsole::CmdNotSupported},
        {"ipconfig*",     "",           All,   &TConsole::CmdNotSupported},
        {"getip*",        "",           All,   &TConsole::CmdGetIp},
        {"time",          "",           Bound, &TConsole::CmdTime},
        {"time*",         "",           Bound, &TConsole::CmdTime},
        {"xxx",           "",           All,   &TConsole::CmdDispatcher},
        {"xxx*",          "",           All,   &TConsole::CmdDispatcher},
        {"*",             "/sql/",      Bound, &TConsole::ExecuteSql},
    };
    // clang-format on

    const xstring lower = xstring(line).ToLower();
    const auto command = std::ranges::find_if(Commands, [&](const TConsoleCommand& row) {
        return (row.Directory.empty() || row.Directory == Directory) && (Instance || row.Audience == All) &&
               Matches(row.Pattern, lower);
    });
    if (command == std::end(Commands))
        return false;
    (this->*command->Handler)(line);
    return true;
}

bool TConsole::IsLockFree(const TSharedLock& lock, platform::TTimeout patience) {
    return static_cast<bool>(try_scope_lock(lock, patience));
}

bool TConsole::IsInterfaceBusy() {
    if (!Instance || IsLockFree(Instance->GetInstanceLock()))
        return false;
    WriteLine("interface busy, command ignored", TColor::Notice);
    return true;
}

void TConsole::PostTrigger(TTrigger code) {
    if (Instance && !IsInterfaceBusy())
        Instance->TriggerFunction(code);
}

void TConsole::WaitForEventState(const std::function<bool()>& done) {
    if (IsWeb())
        return;
    Screen->ScreenCommand(TScreenCommand::HideCursor);
    const auto deadline = platform::TClock::now() + WaitLimit;
    while (!done() && !Instance->IsStopping() && platform::TClock::now() < deadline) {
        WriteProgress(".");
        platform::Sleep(DotInterval);
    }
    WriteProgress("\r\n");
    Screen->ScreenCommand(TScreenCommand::ShowCursor);
}

void TConsole::WriteProgress(std::string text) {
    text.resize(static_cast<size_t>(Protocol->GetColumns()), '\0');
    Write(text, TColor::Plain);
    Screen->Flush();
}

void TConsole::WriteLine(std::string_view text, TColor color) {
    Write(Concat(text, "\r\n"), color);
}

void TConsole::WriteTable(const TTextTable& table, size_t emptyLines) {
    WriteTableHeader(table);
    WriteTableBody(table, emptyLines);
}

void TConsole::WriteTableHeader(const TTextTable& table) {
    Write("\r\n" + table.GetHeader(), TColor::Header);
}

void TConsole::WriteTableBody(const TTextTable& table, size_t emptyLines) {
    Write(table.GetBody(), TColor::Plain);
    for (size_t line = 0; line < emptyLines; ++line)
        Write("\r\n", TColor::Unchanged);
}

void TConsole::AddColoredCell(TTextTable& table, std::string_view value, TColor color) const {
    table.AddCell(value, Screen->ControlText(color), Screen->ControlText(TColor::Plain));
}

void TConsole::ParameterError(std::string_view parameter) {
    WriteLine(parameter.empty() ? "missing parameter" : Concat("unknown parameter: ", parameter), TColor::Notice);
}

void TConsole::WrongParameter() {
    WriteLine("wrong parameter", TColor::Notice);
}

xstring TConsole::IdText(uint32_t id) {
    constexpr int Digits = 6;
    return xstring(id).ToHexText(Digits);
}

void TConsole::ListConsoles() {
    const size_t addressWidth = Server.GetPeerFamily(Id) == TAddressFamily::IPv6 ? 26 : 20;
    TTextTable table({{"id", 16, 1}, {"remote ip", addressWidth}, {"user", 16}, {"", 2}, {"", 40}});
    for (const auto& console : Server.GetConsoles()) {
        const int id = console->GetId();
        const bool open = console->HasOpenMark();
        table.AddCell(Concat(id));
        if (console->IsWeb()) {
            const auto user = open && Instance ? Instance->GetConsoleUser(id) : std::nullopt;
            table.AddCells({"virtual", open ? user.value_or("?") : "zombie"});
        } else {
            table.AddCells(
                {open && Server.IsConnection(id) ? Server.GetPeerAddress(id) : "zombie", console->GetUser()});
        }
        table.EndRow();
    }
    WriteTable(table);
}

}  // namespace orvan
