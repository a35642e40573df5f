/*
 * Chooses from the command line what the process does: the updater's step after the service has
 * ended, printing the version, a console run, or the service control. The choices are tested in
 * that order and the first that fits decides. The environment, the control signals and the fault
 * reports are set up only for the last two, before an interface exists.
 */
#include <cstdlib>
#include <string_view>

#include "base/text/xstream.h"
#include "base/text/xstringlist.h"
#include "core/updater.h"
#include "engine/installation.h"
#include "orvan/process_interface.h"
#include "orvan/service.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "platform/wall_clock.h"

namespace orvan {
namespace {

void SetUpEnvironment(const xstringlist& arguments) {
    platform::ShareHeapAmongThreads();
    platform::SetEnvironment("GLIBCXX_FORCE_NEW", "1");
    if (const xstring zone = arguments.GetValue("--tz:"); !zone.empty())
        platform::SetTimeZone(zone);
    // Asked only after the option has been applied, so that the answer takes it into account.
    xtime::IgnoreDaylightSaving = platform::HasTimeZoneVariable();
}

int RunConsole(const xstringlist& arguments) {
    TProcessInterface interface;
    // Declared after the interface and so destroyed before it: the callback holds a reference to
    // it.
    const platform::TSignalListener listener([&](platform::TControlSignal signal) {
        if (signal == platform::TControlSignal::Stop)
            interface->RequestStop();
    });
    return interface->Run(arguments);
}

int Main(const xstringlist& arguments) {
    if (arguments.Contains("--version", false)) {
        platform::PrintLine(Concat(ProgramVersion, '.', GetBuildNumber(), "g\r"));
        return EXIT_SUCCESS;
    }

    SetUpEnvironment(arguments);
    platform::HoldControlSignals();
    platform::ReportFaults();
    if (arguments.Contains("-c", false) || arguments.Contains("--build-web", false))
        return RunConsole(arguments);
    return RunServiceControl(arguments);
}

}  // namespace
}  // namespace orvan

int main(int count, char** arguments) {
    // What the service manager runs after every end of the service, with the path of the installed program, which may
    // hold blanks.
    if (count == 3 && std::string_view(arguments[1]) == orvan::AfterStopOption)
        return orvan::TUpdater::AfterServiceEnd(arguments[2]);
    return orvan::Main(orvan::xstringlist(count - 1, arguments + 1));
}
