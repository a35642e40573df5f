#pragma once

#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "orvan/process_interface.h"

namespace orvan {

class TWindowsService;

/// The interface's life as a service, and what the service manager's controls do to it.
class TServiceRun {
public:
    explicit TServiceRun(TWindowsService& service) : Service(service) {}

    /// Runs the interface and ends the process. Stopped is reported only after a stop that the service manager asked
    /// for. An exception goes to the terminate handler, as in a console run.
    [[noreturn]] void ServiceMain(const std::vector<std::string>& given) noexcept;

    // From the control threads: a stop may come while a pause or a continue runs. Without an interface they do
    // nothing.

    /// Returns when the interface has stopped.
    void OnServiceStop();
    /// Deactivates the interface. Like a continue, it first waits for the end of the start-up, or for a stop.
    void OnServicePause();
    void OnServiceContinue();

private:
    int RunInterface(const std::vector<std::string>& given);

    TWindowsService& Service;
    // Shared by a handler from start to end, and held by the main thread to create or destroy the interface.
    std::shared_mutex Mutex;
    std::optional<TProcessInterface> Interface;
};

}  // namespace orvan
