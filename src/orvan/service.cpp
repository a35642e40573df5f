/*
 * Describes the service and then takes one of two paths. If the service manager started the
 * process, RunDispatcher leads to ServiceMain, which ends the process itself. Otherwise the
 * command line is carried out as an order to install or uninstall, and the error number of the
 * outcome becomes the exit code. Both paths share the same settings, name suffix included, so an
 * uninstall needs the suffix option of the install to reach the same service.
 */
#include "orvan/service.h"

#include "base/files/files.h"
#include "base/hash/murmur.h"
#include "base/service/windows_service.h"
#include "base/text/xstream.h"
#include "core/exit_code.h"
#include "core/updater.h"
#include "engine/installation.h"
#include "orvan/saved_command_line.h"
#include "orvan/service_run.h"
#include "platform/terminal.h"

namespace orvan {
namespace {

constexpr int WrongParameters = 22;

struct TOutcome {
    std::string Text;
    uint32_t ExitCode;
};

void Print(std::string_view line) {
    platform::PrintLine(Concat(line, '\r'));
}

/// "-#" and "-m" tell the installations on one machine apart.
void AddNameSuffix(TServiceSettings& settings, const xstringlist& arguments) {
    // The number wins when both options are given. A value of 2 makes the service name "Orvan 2"
    // and ends the display name with " - 2".
    if (arguments.Contains("-#", false)) {
        const xstring number = arguments.GetValue("-#");
        settings.ServiceName += Concat(' ', number);
        settings.DisplayName += Concat(" - ", number);
    } else if (arguments.Contains("-m", false)) {
        // Taken from the full path, so the name can be found again only while the program stays
        // where it is.
        const xstring hash(MurmurHash3_x86_32(GetProgramPath()));
        // The trailing slash is cut off first, since the name after it would be empty. Where no
        // folder name is left, the hash stands in for it below.
        const xstring folder = GetFileName(GetProgramDirectory().TrimRight('/'));
        settings.ServiceName += Concat(' ', hash);
        settings.DisplayName += Concat(" (", folder.empty() ? hash : folder, ')');
    }
}

/// The service manager runs the kept program after every end of the service, and would log each time that it is
/// missing. Until an update keeps the one that it replaces, the program that installs the service stands in.
void KeepProgram() {
    CreateDirectory(GetUpdatePath());
    platform::CopyFile(GetProgramPath(), TUpdater::GetKeptProgramPath(), true);
}

TOutcome Install(TWindowsService& service) {
    KeepProgram();
    uint32_t result = service.Install();
    // The start is tried only after a successful installation, and its result replaces the first
    // one, so the switch reports whichever step failed. Nothing here undoes the installation when
    // the start fails.
    if (result == TServiceError::None)
        result = service.Start();

    switch (result) {
    case TServiceError::None:
        return {"service installed and running", result};
    case TServiceError::AccessDenied:
        return {Concat("install failed (", TWindowsService::IsAdmin() ? "access denied" : "missing admin rights",
                       "), error: ", service.GetLastError()),
                result};
    case TServiceError::AlreadyRunning:
        return {"install failed, service already running", result};
    case TServiceError::AlreadyInstalled:
        return {"install failed, service already exist", result};
    default:
        return {Concat("install failed, error: ", result, " (", service.GetLastError(), ')'), result};
    }
}

TOutcome Uninstall(TWindowsService& service) {
    // Tested before the stop, so that a caller without the rights does not get as far as touching
    // the service.
    if (!TWindowsService::IsAdmin())
        return {"uninstall failed, access denied or missing admin rights", TServiceError::AccessDenied};

    // The result is not looked at: the removal that follows decides the outcome.
    service.Stop();
    if (service.Uninstall()) {
        // Only once the service is gone, because one that could not be removed still needs its
        // command line for later starts.
        DeleteCommandLineKey();
        return {"service uninstalled", TServiceError::None};
    }
    const uint32_t error = service.GetLastError();
    if (error == TServiceError::NotInstalled)
        return {"uninstall failed, service does not exist", error};
    return {Concat("uninstall failed, error: ", error), error};
}

// With both options the installation wins; with neither, the exit code is 22.
TOutcome RunCommand(TWindowsService& service, const xstringlist& arguments) {
    if (arguments.Contains("-i", true))
        return Install(service);
    if (arguments.Contains("-u", true))
        return Uninstall(service);
    return {"missing or wrong parameters", WrongParameters};
}

}  // namespace

int RunServiceControl(xstringlist arguments) {
    arguments.Remove("--build-web");
    TWindowsService service;
    // The callbacks below hold references to this object. It lives in this frame, which lasts
    // until the dispatcher has returned.
    TServiceRun run(service);

    TServiceSettings settings{
        .ServiceName = TInterface::ProgramName,
        .DisplayName = Concat("vantor ", TInterface::ProgramName),
        .Description = "vantor interface",
        .StartArguments = arguments.GetSource(),
        .FinalExitCodes = {TExitCode::DatabaseUnusable},
        .AfterEnd = {TUpdater::GetKeptProgramPath(), AfterStopOption, GetProgramPath()},
        .ServiceMain = [&run](const std::vector<std::string>& given) { run.ServiceMain(given); },
    };
    Print(Concat(settings.DisplayName, ' ', ProgramVersion));
    // Must come before Init, which takes the settings over. The line printed above therefore shows
    // the name without its suffix.
    AddNameSuffix(settings, arguments);

    service.Init(std::move(settings));
    // The handlers are set before the dispatcher runs, so that none is missing when the first
    // control arrives. Stop and shutdown are treated alike.
    service.SetControlHandler(TServiceControl::Stop, [&run] { run.OnServiceStop(); });
    service.SetControlHandler(TServiceControl::Shutdown, [&run] { run.OnServiceStop(); });
    service.SetControlHandler(TServiceControl::Pause, [&run] { run.OnServicePause(); });
    service.SetControlHandler(TServiceControl::Continue, [&run] { run.OnServiceContinue(); });
    Print("connecting service ... ");
    if (service.RunDispatcher())
        return TExitCode::UnhandledException;  // In every other case `ServiceMain` has ended the process.

    const TOutcome outcome = RunCommand(service, arguments);
    Print(" - " + outcome.Text);
    return static_cast<int>(outcome.ExitCode);
}

}  // namespace orvan
