#include "platform/process.h"

#include <malloc.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

#include "platform/thread.h"

namespace orvan::platform {
namespace {

sigset_t ControlSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2})
        sigaddset(&signals, signal);
    return signals;
}

TControlSignal Meaning(int signal) {
    switch (signal) {
    case SIGUSR1:
        return TControlSignal::Pause;
    case SIGUSR2:
        return TControlSignal::Continue;
    default:
        return TControlSignal::Stop;
    }
}

}  // namespace

std::optional<std::string> GetEnvironment(const char* name) {
    if (const char* value = std::getenv(name))
        return value;
    return std::nullopt;
}

void SetEnvironment(const char* name, const std::string& value) {
    setenv(name, value.c_str(), 1);
}

std::string GetWindowsUserName() {
    std::array<char, 4096> buffer;
    passwd entry{};
    passwd* found = nullptr;
    getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found);
    return found ? found->pw_name : "";
}

void ReleaseFreeMemory() {
    malloc_trim(0);
}

void ExitProcess(int code) {
    std::_Exit(code);
}

void HoldControlSignals() {
    const sigset_t signals = ControlSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

TSignalListener::TSignalListener(std::function<void(TControlSignal)> handler)
    : Thread([handler = std::move(handler)](std::stop_token stop) {
          SetCurrentThreadName("TSignalListener");
          const sigset_t signals = ControlSignals();
          int signal = 0;
          while (sigwait(&signals, &signal) == 0 && !stop.stop_requested())
              handler(Meaning(signal));
      }) {}

TSignalListener::~TSignalListener() {
    Thread.request_stop();
    pthread_kill(Thread.native_handle(), SIGUSR2);
}

}  // namespace orvan::platform
