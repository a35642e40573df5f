/*
 * Starts other programs and handles the signals, environment and memory settings of this process.
 * Programs are spawned with their output sent to a pipe, which is read to its end, or to the null
 * device, with a time limit on the run. Control signals are first blocked and then collected by a
 * listener thread, which passes their meaning to a handler; the blocking has to come before the
 * listener and any other thread starts.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string_view>

#include "platform/clock.h"
#include "platform/thread.h"

namespace orvan::platform {
namespace {

// Blocking and waiting both use this set, since sigwait needs the signals that it waits for to be
// blocked.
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

/// Starts a program with this standard output. The signals that we hold back are not held back from it.
std::optional<pid_t> Spawn(std::vector<std::string>& command, int output, char** environment = environ,
                           bool search = true) {
    std::vector<char*> arguments;
    for (std::string& word : command)
        arguments.push_back(word.data());
    arguments.push_back(nullptr);

    // A spawned program inherits the caller's signal mask, so without this empty one it would not
    // react to SIGTERM.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made here stays open in the program, while an original marked close-on-exec is
    // closed there.
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);

    pid_t child = 0;
    const int error = (search ? posix_spawnp : posix_spawn)(&child, arguments.front(), &actions, &attributes,
                                                            arguments.data(), environment);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return error == 0 ? std::optional(child) : std::nullopt;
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
    // The strings of the entry lie in the local buffer, so the name has to be copied out before
    // the return.
    getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found);
    return found ? found->pw_name : "";
}

void ShareHeapAmongThreads() {
    constexpr int Heaps = 2;
    mallopt(M_ARENA_MAX, Heaps);
}

void ReleaseFreeMemory() {
    malloc_trim(0);
}

void ExitProcess(int code) {
    // Runs no destructors of static objects and no atexit handlers.
    std::_Exit(code);
}

std::optional<std::string> RunProgram(std::vector<std::string> command) {
    int ends[2];
    if (command.empty() || pipe2(ends, O_CLOEXEC) != 0)
        return std::nullopt;
    const auto [reading, writing] = ends;
    const auto child = Spawn(command, writing);
    // While this copy is open, the reading below would never see the end of the pipe. If the
    // program did not start, the end comes at once.
    close(writing);

    std::string output;
    std::array<char, 4096> buffer;
    // Reading comes before waiting, because a program that fills the pipe blocks until somebody
    // empties it. A read error becomes 0 and ends the loop.
    while (const ssize_t count = std::max<ssize_t>(TEMP_FAILURE_RETRY(read(reading, buffer.data(), buffer.size())), 0))
        output.append(buffer.data(), static_cast<size_t>(count));
    close(reading);

    int status = 0;
    // A status of 0 means a normal exit with code 0; a death by signal gives another value.
    const bool succeeded = child && TEMP_FAILURE_RETRY(waitpid(*child, &status, 0)) == *child && status == 0;
    return succeeded ? std::optional(std::move(output)) : std::nullopt;
}

TTrialRun TryProgram(std::vector<std::string> command, std::chrono::milliseconds limit) {
    // Without the notify socket, whatever it says cannot reach the service manager as this service's.
    std::vector<char*> environment;
    for (char** variable = environ; *variable; ++variable) {
        if (!std::string_view(*variable).starts_with("NOTIFY_SOCKET="))
            environment.push_back(*variable);
    }
    environment.push_back(nullptr);

    const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
    // Without the search, the first word is taken as a path and PATH is not consulted.
    const auto child = command.empty() ? std::nullopt : Spawn(command, nothing, environment.data(), false);
    close(nothing);
    if (!child)
        return {};

    // The descriptor of the process becomes readable when it ends.
    const int process = static_cast<int>(syscall(SYS_pidfd_open, *child, 0));
    pollfd end{.fd = process, .events = POLLIN, .revents = 0};
    // A kernel without such descriptors is asked every 10 ms.
    const auto ended = [&] {
        siginfo_t info{};
        // WNOWAIT leaves the ended child to be collected by waitpid below. The process id stays 0
        // while it runs, and an error counts as ended so that the polling stops.
        return waitid(P_PID, static_cast<id_t>(*child), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
    };
    for (const auto deadline = TClock::now() + limit; TClock::now() < deadline;) {
        if (process >= 0 ? poll(&end, 1, static_cast<int>(TimeUntil(deadline).count())) != 0 : ended())
            break;
        if (process < 0)
            Sleep(10ms);
    }
    if (process >= 0)
        close(process);

    int status = 0;
    // Asked once more after the loop, so a program that ended right at the limit still counts as
    // finished.
    TTrialRun run{.Started = true, .Finished = TEMP_FAILURE_RETRY(waitpid(*child, &status, WNOHANG)) == *child};
    if (!run.Finished) {
        kill(*child, SIGKILL);
        // The killed child has to be waited for, or it would remain as a zombie.
        TEMP_FAILURE_RETRY(waitpid(*child, &status, 0));
        return run;
    }
    if (WIFEXITED(status))
        run.ExitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        run.Signal = WTERMSIG(status);
    return run;
}

void HoldControlSignals() {
    const sigset_t signals = ControlSignals();
    // New threads inherit this mask. One started earlier would still accept these signals, and
    // their default action ends the process.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // With these two ignored, a write to a closed pipe or beyond the file size limit fails with
    // EPIPE or EFBIG and does not end the process.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

TSignalListener::TSignalListener(std::function<void(TControlSignal)> handler)
    : Thread([handler = std::move(handler)](std::stop_token stop) {
          SetCurrentThreadName("TSignalListener");
          const sigset_t signals = ControlSignals();
          int signal = 0;
          // The stop request is tested after waking, so the signal that the destructor sends does
          // not reach the handler.
          while (sigwait(&signals, &signal) == 0 && !stop.stop_requested())
              handler(Meaning(signal));
      }) {}

TSignalListener::~TSignalListener() {
    // The request has to come before the signal; otherwise the thread could wake, report Continue
    // to the handler and wait again.
    Thread.request_stop();
    pthread_kill(Thread.native_handle(), SIGUSR2);
}

}  // namespace orvan::platform
