#include "console/console.h"

#include <algorithm>
#include <utility>

#include "base/text/xstream.h"
#include "console/admin_context.h"
#include "console/console_server.h"
#include "console/telnet.h"
#include "console/user_table.h"
#include "engine/connector/rat_device.h"
#include "engine/device/communication_handler.h"
#include "engine/dispatch/dispatcher.h"

namespace orvan {
namespace {

constexpr int InitialColumns = 140;
constexpr int InitialRows = 40;

constexpr std::string_view CommonDirectories[] = {"/user", "/proc", "/task"};
constexpr std::string_view BoundDirectories[] = {"/sql", "/automate", "/dev", "/nvia", "/proc/msg"};
constexpr std::string_view DeviceDirectory = "/dev/";

xstring SessionName(const TConsolenHandler& server, int id, TConsole::TKind kind) {
    return Concat(kind == TConsole::TKind::Telnet ? Concat(id, '@') : "", server.GetName(),
                  server.GetInstance() ? "" : "/bo");
}

}  // namespace

TConsole::TConsole(TConsolenHandler& server, int id, TKind kind, bool sqlWritePermission)
    : Server(server),
      Instance(server.GetInstance()),
      Id(id),
      Kind(kind),
      SqlWritePermission(sqlWritePermission),
      Name(SessionName(server, id, kind)),
      LoginState(IsWeb() ? TLoginState::LoggedIn : TLoginState::Start) {
    TProtocolCallback& callback = *this;
    if (IsWeb()) {
        Protocol = std::make_unique<TProtocolHandler>(callback, InitialColumns);
        Screen = std::make_unique<THtmlConsole>();
    } else {
        Protocol = std::make_unique<TTelnet>(callback, InitialColumns, [this](std::string bytes) { Send(bytes); });
        Screen = std::make_unique<TTelnetConsole>([this](std::string bytes) { Send(bytes); });
    }
    Protocol->Start();
    Screen->Resize(InitialColumns, InitialRows);
}

void TConsole::Greet() {
    Screen->ScreenCommand(TScreenCommand::Clear);
    Execute({});
}

std::string TConsole::TakeOutput() {
    std::string text = Screen->GetText();
    Screen->Clear();
    return text;
}

xstring TConsole::GetUser() const {
    std::lock_guard lock(UserMutex);
    return User;
}

void TConsole::SetUser(const xstring& user) {
    std::lock_guard lock(UserMutex);
    User = user;
}

void TConsole::OnData(std::string_view bytes) {
    while (!bytes.empty() && PassThroughDevice == 0) {
        const bool lineEnd = bytes.starts_with("\r\n");
        AddToLine(bytes.front());
        bytes.remove_prefix(lineEnd ? 2 : 1);
    }
    if (!bytes.empty())
        PassToDevice(bytes);
}

void TConsole::AddToLine(char byte) {
    if (byte == '\n')
        return;
    if (LineTooLong) {
        // A web session goes on with the next line; a telnet session is over.
        LineTooLong = byte != '\r' || !IsWeb();
    } else if (byte == '\r') {
        Execute(std::exchange(Line, {}));
    } else if (Line.size() < MaxLineLength) {
        Line += byte;
    } else {
        LineTooLong = true;
        Line.clear();
        if (!IsWeb())
            Server.CloseSocket(Id);
    }
}

void TConsole::OnControl(TTelnetCommand code) {
    if (code == TTelnetCommand::Break && PassThroughDevice != 0)
        LeaveDevice();
}

void TConsole::Send(std::string bytes) const {
    // Later writes queue behind a held one, and so leave after it.
    if (const auto wait = platform::TimeUntil(HoldOutputUntil); wait > 0ms)
        Server.WriteLater(Id, std::move(bytes), wait);
    else
        Server.Write(Id, std::move(bytes));
}

void TConsole::Execute(xstring line) {
    try {
        if (LoginState == TLoginState::LoggedIn)
            RunCommand(std::move(line));
        else
            Login(line);
    } catch (const std::exception& failure) {
        // It would end the thread that serves every session.
        Server.Log(Concat("exception: ", failure.what()), TLevel::Exception);
    }
    if (LoginState == TLoginState::LoggedIn)
        ShowPrompt();
    Screen->Flush();
}

void TConsole::RunCommand(xstring line) {
    if (line.starts_with("ls") || line.starts_with("ll"))
        line.replace(0, 2, "dir");
    const xstring word = xstring(line).TruncateAt(" ").ToLower();

    if (word == "..")
        ChangeDirectory("cd..");
    else if (word == "cd" || word == "cd..")
        ChangeDirectory(line);
    else if (word == "dir" && Directory == "/user/")
        ListConsoles();
    else if (word == "clr" || word == "cls")
        Screen->ScreenCommand(TScreenCommand::Clear);
    else if (!line.empty() && !Dispatch(line))
        WriteLine("unknown command: " + line, TColor::Notice);
}

void TConsole::Login(const xstring& line) {
    if (LoginState == TLoginState::Start) {
        SetUser({});
        Write("user: ", TColor::Dialog);
        LoginState = TLoginState::User;
    } else if (LoginState == TLoginState::User) {
        SetUser(line);
        Write("password: ", TColor::Dialog);
        Protocol->SetOption(TOptionCode::Echo, false);
        LoginState = TLoginState::Password;
    } else {
        LoginState = TLoginState::Start;
        Protocol->SetOption(TOptionCode::Echo, true);
        Write("\r\n", TColor::Unchanged);
        CheckPassword(line);
    }
}

void TConsole::CheckPassword(const xstring& password) {
    const xstring user = GetUser();
    const std::string client = Server.GetPeerAddress(Id);
    const auto now = platform::TClock::now();
    TLoginDelays& delays = Server.GetLoginDelays();
    // However many connections they come over, one guess of an account from an address is checked in each wait. One
    // from another address is checked all the same, so that a stranger's failures cannot keep the owner out.
    const TLoginDelays::TTry checked = delays.Begin(user, client, now);
    const XUserTable accounts = XUserTable::BuildDefault(Instance ? &Instance->GetLog() : nullptr);
    const bool accepted =
        checked.Checked && accounts.CheckLogin(user, password, Instance ? TRights::Console : TRights::UnboundConsole,
                                               XUserTable::TPassword::Plain);
    const platform::TTimeout wait = accepted || !checked.Checked ? checked.Wait : delays.Fail(user, client, now);
    // Every failure is logged, so that an attack shows however many connections it takes.
    const std::string_view outcome = accepted ? "' accepted" : checked.Checked ? "' rejected" : "' rejected unchecked";
    const std::string during = checked.IsEarly() ? ", during the wait after a failure" : "";
    const std::string next = accepted          ? ""
                             : checked.Checked ? Concat(", the next try waits ", wait.count(), " ms")
                                               : Concat(", answered in ", wait.count(), " ms");
    Server.Log(
        Concat("console: login '", user.empty() ? "default" : user, outcome, " (client: ", client, ')', during, next),
        TLevel::Routine);
    if (accepted) {
        delays.Succeed(user, client);
        Server.OnLoggedIn(Id);
        LoginState = TLoginState::LoggedIn;
        Screen->ScreenCommand(TScreenCommand::Clear);
    }
    HoldOutputUntil = now + wait;
}

void TConsole::ShowPrompt() {
    Write(Concat(Name, ':', Directory, " # "), Instance ? TColor::Prompt : TColor::Failure);
    Write("", TColor::Plain);
}

void TConsole::ChangeDirectory(const xstring& line) {
    xstring path = line.After("cd").ReplaceAll("\\", "/").TrimLeft();
    if (path == "/") {
        Directory = path;
        return;
    }
    if (path == ".." && Directory != "/") {
        Directory.pop_back();
        Directory.erase(Directory.rfind('/') + 1);
        return;
    }

    if (!path.TrimRight('/').starts_with('/'))
        path.insert(0, Directory);
    if (HasDirectory(path) || EnterDevice(path))
        Directory = path + '/';
    else if (path != "/..")
        WriteLine("directory not found", TColor::Notice);
}

bool TConsole::HasDirectory(std::string_view path) const {
    return std::ranges::count(CommonDirectories, path) != 0 ||
           (Instance && std::ranges::count(BoundDirectories, path) != 0);
}

bool TConsole::EnterDevice(const xstring& path) {
    const auto device = path.After(DeviceDirectory).ToNumber<uint32_t>();
    if (Directory != DeviceDirectory || device == 0 || IsWeb() || IsInterfaceBusy())
        return false;
    if (!Instance->GetDispatcher().GetHandlers().GetHandler(device))
        return false;
    PassThroughDevice = device;
    SetCharMode(true);
    return true;
}

void TConsole::PassToDevice(std::string_view bytes) {
    const auto handler = Instance->GetDispatcher().GetHandlers().GetHandler(PassThroughDevice);
    if (handler && handler->GetDevice())
        handler->GetDevice()->OnReceived(static_cast<uint32_t>(Id), bytes);
    else
        LeaveDevice();
}

void TConsole::LeaveDevice() {
    PassThroughDevice = 0;
    SetCharMode(false);
    Write("\r\n", TColor::Unchanged);
    Execute("cd..");
}

void TConsole::SetCharMode(bool on) {
    Protocol->SetOption(TOptionCode::Echo, !on);
    Protocol->SetOption(TOptionCode::SuppressGoAhead, !on);
}

}  // namespace orvan
