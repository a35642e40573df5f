/*
 * Keeps per-thread state, a name and a suspend switch, and reports fatal signals with it. Threads
 * cooperate in being suspended: one flips the switch, and the thread attached to it blocks on the
 * atomic when it next calls ParkIfSuspended.
 */
#include "platform/thread.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <span>

namespace orvan::platform {
namespace {

struct TFault {
    int Signal;
    std::string_view Text;
};

constexpr TFault Faults[] = {
    {SIGILL, "'illegal instruction'"},
    {SIGFPE, "'floating-point error'"},
    {SIGSEGV, "'illegal storage access'"},
    {SIGABRT, "'abnormal termination'"},
};

// Not owned: an attached switch must outlive its thread's last ParkIfSuspended.
thread_local TSuspendSwitch* OwnSwitch = nullptr;
thread_local std::array<char, 64> OwnName{};

// Runs as a signal handler: no allocation and no lock.
void ReportFault(int signal) {
    // Append checks no bounds. The longest line now takes 116 characters, 63 of them the name;
    // weigh longer texts against the 160.
    std::array<char, 160> line;
    char* end = line.data();
    const auto append = [&](std::string_view text) { end = std::ranges::copy(text, end).out; };

    append("thread 0x");
    char* const digits = end;
    end = std::to_chars(digits, digits + 8, CurrentThreadId(), 16).ptr;
    for (char& digit : std::span(digits, end))
        digit = digit >= 'a' ? static_cast<char>(digit - 'a' + 'A') : digit;
    append(" detected ");
    // The search cannot miss, because ReportFaults installs this handler only for signals in the
    // table.
    append(std::ranges::find(Faults, signal, &TFault::Signal)->Text);
    append(" ");
    append(OwnName.data());
    append("\n");

    [[maybe_unused]] const auto written = write(STDERR_FILENO, line.data(), static_cast<size_t>(end - line.data()));
    // SA_RESETHAND has already restored the default action. The signal is blocked while its
    // handler runs, so this one arrives on return and ends the process.
    raise(signal);
}

/// A thread that has run out of stack has none left for the report. A sanitizer's own signal stack stays.
void ProvideSignalStack() {
    thread_local std::array<char, 32 * 1024> memory;
    stack_t stack{};
    if (sigaltstack(nullptr, &stack) == 0 && (stack.ss_flags & SS_DISABLE)) {
        stack = {.ss_sp = memory.data(), .ss_size = memory.size()};
        sigaltstack(&stack, nullptr);
    }
}

}  // namespace

uint32_t CurrentThreadId() {
    return static_cast<uint32_t>(gettid());
}

void SetCurrentThreadName(std::string_view name) {
    OwnName = {};
    // Leaves the last byte zero as the terminator. The kernel keeps only 15 characters, while the
    // fault report shows up to 63.
    name.copy(OwnName.data(), OwnName.size() - 1);
    prctl(PR_SET_NAME, OwnName.data());
}

void TSuspendSwitch::Attach() {
    OwnSwitch = this;
}

void TSuspendSwitch::Suspend() {
    Suspended = true;
}

void TSuspendSwitch::Resume() {
    Suspended = false;
    Suspended.notify_all();
}

void ParkIfSuspended() {
    // If Resume comes between the test and the wait, the wait finds false and returns at once.
    if (OwnSwitch && OwnSwitch->Suspended)
        OwnSwitch->Suspended.wait(true);
}

void ReportFaults() {
    // A signal stack belongs to the calling thread alone, whereas the handlers below serve the
    // whole process.
    ProvideSignalStack();
    for (const TFault& fault : Faults) {
        struct sigaction action {};
        if (sigaction(fault.Signal, nullptr, &action) != 0 || action.sa_handler != SIG_DFL)
            continue;
        action.sa_handler = ReportFault;
        action.sa_flags = static_cast<int>(SA_RESETHAND | SA_ONSTACK);
        sigaction(fault.Signal, &action, nullptr);
    }
}

}  // namespace orvan::platform
