#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/text/xstring.h"
#include "console/protocol_handler.h"
#include "console/text_table.h"
#include "console/virtual_console.h"
#include "engine/trigger.h"
#include "platform/clock.h"

namespace orvan {

class TAdminContext;
class TAutomate;
class TCommunicationHandler;
class TConsolenHandler;
class TSharedLock;
class xstringlist;
struct TRemoteDeviceInfo;

namespace SQLite {
class TSQLResult;
}

/// One administrator's shell: it collects lines, runs the login dialog, keeps the current directory and carries out the
/// commands. A session is *bound* when its server belongs to an instance; only then can it reach the interface.
///
/// One thread at a time feeds it, and the commands run on that thread with no lock held.
class TConsole final : private TProtocolCallback {
public:
    enum class TKind { Telnet, Web };

    /// A longer line ends a telnet connection, and is dropped by a web session.
    static constexpr size_t MaxLineLength = 64 * 1024;

    /// The server outlives the session.
    TConsole(TConsolenHandler& server, int id, TKind kind, bool sqlWritePermission = false);

    /// Clears a telnet client's screen and asks for the user.
    void Greet();
    /// Takes the client's bytes, and runs each line that they complete.
    void Receive(std::string_view bytes) { Protocol->Receive(bytes); }
    /// What a web session has written since the last call.
    std::string TakeOutput();

    // For any thread.

    int GetId() const { return Id; }
    bool IsWeb() const { return Kind == TKind::Web; }
    /// As given in the dialog, accepted or not.
    xstring GetUser() const;
    /// False once the session has stopped the program; its connection is then the last to be closed.
    bool HasOpenMark() const { return OpenMark; }

private:
    enum class TLoginState { Start, User, Password, LoggedIn };
    struct TConsoleCommand;

    /// How long a lock is tried before it counts as stuck.
    static constexpr platform::TTimeout LockPatience = 9950ms;

    // console.cpp: input, login and directories.
    void OnData(std::string_view bytes) override;
    void OnControl(TTelnetCommand code) override;
    void AddToLine(char byte);
    /// To a telnet client.
    void Send(std::string bytes) const;
    void Execute(xstring line);
    void RunCommand(xstring line);
    void Login(const xstring& line);
    void CheckPassword(const xstring& password);
    void SetUser(const xstring& user);
    void ShowPrompt();
    void ChangeDirectory(const xstring& line);
    bool HasDirectory(std::string_view path) const;
    bool EnterDevice(const xstring& path);
    void PassToDevice(std::string_view bytes);
    void LeaveDevice();
    void SetCharMode(bool on);

    // console_commands.cpp: the command table, and what all commands share.
    bool Dispatch(const xstring& line);
    /// True, with a message, when the instance lock stays busy.
    bool IsInterfaceBusy();
    static bool IsLockFree(const TSharedLock& lock, platform::TTimeout patience = LockPatience);
    void PostTrigger(TTrigger code);
    void PostCommand(TTrigger code);
    /// Shows a telnet client dots until `done`, the program's stop or the end of its patience. A web session goes on.
    void WaitForEventState(const std::function<bool()>& done);
    void WriteProgress(std::string text);
    void Write(std::string_view text, TColor color) { Screen->Write(text, color); }
    void WriteLine(std::string_view text, TColor color);
    /// The header, then the body with that many empty lines.
    void WriteTable(const TTextTable& table, size_t emptyLines = 2);
    void WriteTableHeader(const TTextTable& table);
    void WriteTableBody(const TTextTable& table, size_t emptyLines = 2);
    void AddColoredCell(TTextTable& table, std::string_view value, TColor color) const;
    void ParameterError(std::string_view parameter);
    void WrongParameter();
    void ListConsoles();

    // The handlers get the line as it was typed.

    // console_control.cpp
    void CmdShutdown(const xstring& line);
    void CmdInterface(const xstring& line);
    void ActivateInterface();
    void DeactivateInterface(TTrigger code);
    void RestartInterface();
    /// Runs the import files now, and says whether it took them all.
    void RunImports();
    void TriggerActivation(TTrigger code);
    void CmdRestartDevice(const xstring& line);
    void CmdFind(const xstring& line);
    void CmdBackup(const xstring& line);
    void CmdRestore(const xstring& line);
    void CmdClear(const xstring& line);

    // console_kill.cpp
    void CmdKill(const xstring& line);
    void KillTask(const xstring& argument);
    void KillAutomate(const xstring& argument);
    void KillSocket(const xstring& argument);
    void KillSession(const xstring& argument);
    void KillDevice(const xstring& argument);
    void KillMessage(const xstring& argument);

    // console_sql.cpp
    void ListTables(const xstring& line);
    void ExecuteSql(const xstring& line);
    void WriteResult(const SQLite::TSQLResult& result);
    xstring FormatValue(xstring value, std::string_view column, size_t width) const;

    // console_status.cpp
    void CheckStatus(const xstring& line);
    bool IsVantorLockFree() const;
    void AddThreadRows(TTextTable& table) const;
    void AddDatabaseFigures(TTextTable& table) const;
    void ListStatus(const xstring& line);
    TTextTable DescribeLinks() const;
    TTextTable DescribeRunState() const;
    void AddMessagesRow(TTextTable& table) const;
    void AddDatabaseRow(TTextTable& table) const;

    // console_engine.cpp
    void ListAutomates(const xstring& line);
    void AddAutomateRow(TTextTable& table, const TAutomate& automate, bool rawTimeout) const;
    void ListDevices(const xstring& line);
    void AddDeviceRow(TTextTable& table, const TCommunicationHandler& handler) const;
    void ListConnectors(const xstring& line);
    void AddConnectorRow(TTextTable& table, const TRemoteDeviceInfo& device, std::string_view address) const;

    // console_system.cpp
    void ListTasks(const xstring& line);
    void ListMessageFigures(const xstring& line);
    void ListProcess(const xstring& line);
    void ListThreads(const xstringlist& options);
    void ListProcessUsage();
    void CmdTime(const xstring& line);
    void CmdGetIp(const xstring& line);
    void CmdPing(const xstring& line);
    void CmdNotSupported(const xstring& line);
    void CmdDispatcher(const xstring& line);

    /// A thread or process id as the listings show it.
    static xstring IdText(uint32_t id);

    TConsolenHandler& Server;
    TAdminContext* const Instance;  // null when unbound
    const int Id;
    const TKind Kind;
    const bool SqlWritePermission;
    const xstring Name;
    std::unique_ptr<TProtocolHandler> Protocol;
    std::unique_ptr<TVirtualConsole> Screen;

    TLoginState LoginState;
    /// After a failed login, or one that came during the wait after a failure, nothing is written before then: the
    /// dialog goes on only after the delay, which holds up no other client of the thread.
    platform::TClock::time_point HoldOutputUntil;
    xstring Directory = "/";  // begins and ends with "/"
    xstring Line;
    bool LineTooLong = false;
    uint32_t PassThroughDevice = 0;  // gets the input in place of the shell; 0 for none

    std::atomic<bool> OpenMark{true};
    mutable std::mutex UserMutex;
    xstring User;  // guarded by UserMutex
};

}  // namespace orvan
