#include "platform/service_manager.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>

#include "platform/file.h"
#include "platform/process.h"
#include "platform/registry.h"

namespace orvan::platform {
namespace {

constexpr const char* NameVariable = "ORVAN_SERVICE";
constexpr const char* NotifyVariable = "NOTIFY_SOCKET";
constexpr const char* StartArgumentsKey = "starts";
constexpr uint32_t UnitPermissions = 0644;

std::string UnitDirectory() {
    return GetEnvironment("ORVAN_UNIT_DIRECTORY").value_or("/etc/systemd/system");
}

/// "Orvan 2" gives "Orvan-2.service". No two names give the same unit.
std::string UnitNameOf(std::string_view serviceName) {
    constexpr std::string_view Digits = "0123456789abcdef";
    std::string name;
    for (const unsigned char ch : serviceName) {
        if (std::isalnum(ch) || ch == '_' || ch == ' ')
            name += static_cast<char>(ch == ' ' ? '-' : ch);
        else
            name += {'\\', 'x', Digits[ch / 16], Digits[ch % 16]};
    }
    return name + ".service";
}

/// Whether the text can stand between quotes in a unit. systemd accepts no other as the path of a program.
bool IsPlain(std::string_view text) {
    return std::ranges::none_of(
        text, [](unsigned char ch) { return std::iscntrl(ch) || ch == '"' || ch == '\'' || ch == '\\'; });
}

/// A setting in which "%" is no specifier, and whose value cannot reach beyond its line.
std::string Setting(std::string_view key, std::string_view value) {
    std::string line = std::string(key) + '=';
    for (const char ch : value)
        line.append(ch == '%' ? 2 : 1, std::iscntrl(static_cast<unsigned char>(ch)) || ch == '\\' ? ' ' : ch);
    return line + '\n';
}

std::string UnitText(const std::string& serviceName, const TServiceDefinition& definition) {
    std::string text = "[Unit]\n";
    text += Setting("Description", definition.Description);
    text += Setting("After", "network.target");
    text += Setting("StartLimitIntervalSec", "0");
    text += "\n[Service]\n";
    text += Setting("Type", "notify");
    text += Setting("ExecStart", '"' + definition.ProgramPath + '"');
    text += Setting("Environment", '"' + (NameVariable + ('=' + serviceName)) + '"');
    text += Setting("Restart", "always");
    text += Setting("RestartSec", std::to_string(definition.RestartDelay.count()));
    if (!definition.FinalExitCodes.empty()) {
        std::string codes;
        for (const int code : definition.FinalExitCodes)
            codes += (codes.empty() ? "" : " ") + std::to_string(code);
        text += Setting("RestartPreventExitStatus", codes);
    }
    if (!definition.AfterEnd.empty()) {
        std::string command = "-";
        for (const std::string& word : definition.AfterEnd)
            command += (command.size() > 1 ? " \"" : "\"") + word + '"';
        text += Setting("ExecStopPost", command);
    }
    text += "\n[Install]\n";
    text += Setting("WantedBy", "multi-user.target");
    return text;
}

bool ReloadUnits() {
    return RunProgram({"systemctl", "daemon-reload"}).has_value();
}

const char* StatusText(TServiceState state) {
    constexpr const char* Texts[] = {"stopped",          "start pending", "stop pending", "running",
                                     "continue pending", "pause pending", "paused"};
    return Texts[static_cast<int>(state) - static_cast<int>(TServiceState::Stopped)];
}

bool Notify(std::string_view message) {
    const std::string path = GetEnvironment(NotifyVariable).value_or("");
    sockaddr_un address{.sun_family = AF_UNIX, .sun_path = {}};
    if (path.empty() || path.size() > sizeof address.sun_path)
        return false;
    std::ranges::copy(path, address.sun_path);
    if (path.starts_with('@'))
        address.sun_path[0] = '\0';  // the abstract namespace

    const int sender = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sender < 0)
        return false;
    const timeval limit{.tv_sec = 5, .tv_usec = 0};
    setsockopt(sender, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    const ssize_t sent =
        sendto(sender, message.data(), message.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address),
               static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size()));
    close(sender);
    return sent == std::ssize(message);
}

}  // namespace

TServiceUnit::TServiceUnit(std::string serviceName)
    : ServiceName(std::move(serviceName)), UnitName(UnitNameOf(ServiceName)), Path(UnitDirectory() + '/' + UnitName) {}

bool TServiceUnit::HasManager() {
    return GetFileStatus(UnitDirectory()).value_or(TFileStatus()).IsDirectory;
}

bool TServiceUnit::MayManage() {
    return geteuid() == 0 || access(UnitDirectory().c_str(), W_OK) == 0;
}

uint32_t TServiceUnit::Install(const TServiceDefinition& definition) const {
    if (ServiceName.empty() || !IsPlain(ServiceName) || !IsPlain(definition.ProgramPath) ||
        !std::ranges::all_of(definition.AfterEnd, IsPlain))
        return TServiceError::InvalidName;
    if (GetFileStatus(Path))
        return TServiceError::AlreadyInstalled;
    if (!WriteWholeFile(Path, UnitText(ServiceName, definition), UnitPermissions, false))
        return LastFileError().Code;

    if (ReloadUnits() && (!definition.StartAtBoot || Control({"enable"}) == TServiceError::None))
        return TServiceError::None;
    Remove();
    return TServiceError::RequestFailed;
}

uint32_t TServiceUnit::Remove() const {
    if (Control({"disable"}) == TServiceError::NotInstalled)
        return TServiceError::NotInstalled;
    if (!RemoveFile(Path))
        return LastFileError().Code;
    ReloadUnits();
    return TServiceError::None;
}

uint32_t TServiceUnit::Start(const std::string& arguments) const {
    if (const uint32_t active = Control({"is-active"}); active != TServiceError::RequestFailed)
        return active == TServiceError::None ? TServiceError::AlreadyRunning : active;

    // systemctl passes no arguments, and those of the unit would come back with every restart.
    TRegistryKey starts(StartArgumentsKey);
    if (!arguments.empty() && !starts.WriteValue(UnitName, arguments))
        return LastFileError().Code;
    const uint32_t result = Control({"start"});
    starts.DeleteValue(UnitName);
    return result;
}

uint32_t TServiceUnit::Stop() const {
    return Control({"stop"});
}

uint32_t TServiceUnit::Continue() const {
    return Control({"kill", "--signal=SIGUSR2"});
}

bool TServiceUnit::IsPaused() const {
    return RunProgram({"systemctl", "show", "--property=StatusText", "--value", "--", UnitName}) ==
           StatusText(TServiceState::Paused) + std::string("\n");
}

uint32_t TServiceUnit::Control(std::vector<std::string> command) const {
    if (!GetFileStatus(Path))
        return TServiceError::NotInstalled;
    command.insert(command.begin(), {"systemctl", "--quiet"});
    command.insert(command.end(), {"--", UnitName});
    return RunProgram(std::move(command)) ? TServiceError::None : TServiceError::RequestFailed;
}

bool StartServiceAfterItsEnd() {
    const std::optional<std::string> name = GetEnvironment(NameVariable);
    // Without waiting: the start waits for the end, which waits for this command.
    return name && RunProgram({"systemctl", "--quiet", "--no-block", "start", "--", UnitNameOf(*name)}).has_value();
}

bool RunsAsService() {
    return GetEnvironment(NotifyVariable).has_value();
}

std::vector<std::string> TakeStartArguments(const std::string& defaultName) {
    std::vector<std::string> arguments{GetEnvironment(NameVariable).value_or(defaultName)};
    const std::string unit = UnitNameOf(arguments.front());
    TRegistryKey starts(StartArgumentsKey);
    if (auto given = starts.ReadValue(unit); given && starts.DeleteValue(unit))
        arguments.push_back(std::move(*given));
    return arguments;
}

bool ReportServiceState(TServiceState state, int exitCode, TTimeout waitHint) {
    std::string message = std::string("STATUS=") + StatusText(state);
    if (state == TServiceState::Running)
        message += "\nREADY=1";
    if (state == TServiceState::StopPending)
        message += "\nSTOPPING=1";
    if (state == TServiceState::Stopped)
        message += "\nEXIT_STATUS=" + std::to_string(static_cast<uint8_t>(exitCode));
    if (waitHint > 0ms)
        message += "\nEXTEND_TIMEOUT_USEC=" + std::to_string(std::chrono::microseconds(waitHint).count());
    return Notify(message);
}

}  // namespace orvan::platform
