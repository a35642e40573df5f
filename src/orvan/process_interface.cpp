/*
 * Keeps a process-wide pointer to the living interface, because a terminate handler takes no
 * arguments and could not reach it otherwise. The constructor publishes the pointer before it
 * installs the handler. Once the destructor has cleared it, an uncaught exception is only printed
 * before the process exits.
 */
#include "orvan/process_interface.h"

#include <exception>

#include "core/exit_code.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace orvan {
namespace {

std::atomic<TInterface*> CurrentInterface{nullptr};

std::string DescribeCurrentException() {
    try {
        // The pointer is null when terminate was called without an exception in flight; the
        // fallback text below then serves.
        if (const auto current = std::current_exception())
            std::rethrow_exception(current);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        // It has no text of its own.
    }
    return "unexpected exception";
}

[[noreturn]] void TerminateHandler() {
    const std::string text = DescribeCurrentException();
    platform::PrintErrorLine("exception: " + text);
    if (TInterface* interface = CurrentInterface; interface && !interface->GetStoppedEvent().IsSet()) {
        interface->RecordException(text);
        interface->RequestStop();
        interface->GetStoppedEvent().Wait(5s);
    }
    // The interface is not destroyed: its other threads may still be running.
    platform::ExitProcess(TExitCode::UnhandledException);
}

}  // namespace

TProcessInterface::TProcessInterface() {
    CurrentInterface = &Interface;
    std::set_terminate(TerminateHandler);
}

TProcessInterface::~TProcessInterface() {
    CurrentInterface = nullptr;
}

}  // namespace orvan
