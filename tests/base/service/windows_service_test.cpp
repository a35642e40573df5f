#include "base/service/windows_service.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "platform/process.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace orvan {
namespace {

/// Keeps units and settings in a scratch directory, whose `systemctl` notes its calls and reports the file "status".
class WindowsService : public testing::Test {
protected:
    WindowsService() {
        Directory.Write("systemctl", "#!/bin/sh\ncd \"${0%/*}\"; echo \"$*\" >> calls; cat status\n");
        Directory.Run("chmod +x systemctl");
        platform::SetEnvironment("PATH", Directory.Path() + ':' + SearchPath);
        platform::SetEnvironment("ORVAN_UNIT_DIRECTORY", Directory.Path());
        platform::SetEnvironment("ORVAN_REGISTRY_DIRECTORY", Directory.Path("registry"));
        unsetenv("NOTIFY_SOCKET");
    }
    ~WindowsService() override { platform::SetEnvironment("PATH", SearchPath); }

    const std::string SearchPath = platform::GetEnvironment("PATH").value_or("");
    test::TTempDir Directory;
    TWindowsService Service;
};

TEST_F(WindowsService, StartContinuesAPausedServiceAndRefusesARunningOne) {
    Service.Init({.ProgramPath = "/opt/a.b/Orvan.exe"});
    EXPECT_EQ(Service.GetSettings().DisplayName, "Orvan");
    EXPECT_EQ(Service.Start(), TServiceError::NotInstalled);

    Directory.Write("status", "running\n");
    ASSERT_EQ(Service.Install(), TServiceError::None);
    EXPECT_EQ(Service.Start(), TServiceError::AlreadyRunning);
    Directory.Write("status", "paused\n");
    EXPECT_EQ(Service.Start(), TServiceError::None);
    EXPECT_TRUE(Directory.Read("calls").ends_with("kill --signal=SIGUSR2 -- Orvan.service\n"));
}

TEST_F(WindowsService, TheMainFunctionIsCalledUntilItStopsOrThrows) {
    std::vector<TServiceState> states;
    Service.Init({.ServiceMain = [&](const std::vector<std::string>&) {
        states.push_back(Service.GetState());
        if (states.size() == 2)
            throw std::runtime_error("failed");
        Service.SetStatus(TServiceState::Running);
        Service.SetStatus(TServiceState::Paused);  // skipped: there is no handler for a pause
    }});
    EXPECT_FALSE(Service.RunDispatcher());
    EXPECT_FALSE(Service.SetStatus(TServiceState::Running));

    platform::HoldControlSignals();
    platform::SetEnvironment("NOTIFY_SOCKET", Directory.Path("nobody listens"));
    EXPECT_TRUE(Service.RunDispatcher());
    EXPECT_EQ(states, std::vector({TServiceState::StartPending, TServiceState::Running}));
    EXPECT_EQ(Service.GetState(), TServiceState::Stopped);
}

TEST_F(WindowsService, OnlyAPausedServiceIsContinued) {
    const auto send = [](int signal) { kill(getpid(), signal); };
    const auto isPending = [](int signal) {
        sigset_t pending;
        sigpending(&pending);
        return sigismember(&pending, signal) == 1;
    };
    std::vector<std::string> heard;
    platform::TEvent paused, continued;
    Service.Init({.ServiceMain = [&](const std::vector<std::string>&) {
        Service.SetStatus(TServiceState::Running);
        send(SIGUSR2);
        EXPECT_TRUE(test::Eventually([&] { return !isPending(SIGUSR2); }));
        send(SIGUSR1);  // handled after the first, by the same thread
        EXPECT_TRUE(paused.Wait(test::Patience));
        send(SIGUSR2);
        EXPECT_TRUE(continued.Wait(test::Patience));
        Service.SetStatus(TServiceState::Stopped);
    }});
    Service.SetControlHandler(TServiceControl::Pause, [&] {
        heard.push_back("pause");
        Service.SetStatus(TServiceState::Paused);
        paused.Set();
    });
    Service.SetControlHandler(TServiceControl::Continue, [&] {
        heard.push_back("continue");
        Service.SetStatus(TServiceState::Running);
        continued.Set();
    });

    platform::HoldControlSignals();
    platform::SetEnvironment("NOTIFY_SOCKET", Directory.Path("nobody listens"));
    EXPECT_TRUE(Service.RunDispatcher());
    EXPECT_EQ(heard, std::vector<std::string>({"pause", "continue"}));
}

TEST_F(WindowsService, AStopIsHandledWhileAPauseWaitsAndOnlyStoppedMayFollowIt) {
    platform::TEvent stopping, paused;
    Service.Init({.ServiceMain = [&](const std::vector<std::string>&) {
        Service.SetStatus(TServiceState::Running);
        kill(getpid(), SIGUSR1);
        kill(getpid(), SIGTERM);
        EXPECT_TRUE(paused.Wait(test::Patience));
        EXPECT_EQ(Service.GetState(), TServiceState::StopPending);
        Service.SetStatus(TServiceState::Stopped);
    }});
    // It waits as a pause waits for the end of a start-up, which only a stop cuts short.
    Service.SetControlHandler(TServiceControl::Pause, [&] {
        EXPECT_TRUE(stopping.Wait(test::Patience));
        Service.SetStatus(TServiceState::Paused);
        paused.Set();
    });
    Service.SetControlHandler(TServiceControl::Stop, [&] {
        Service.SetStatus(TServiceState::StopPending);
        stopping.Set();
    });

    platform::HoldControlSignals();
    platform::SetEnvironment("NOTIFY_SOCKET", Directory.Path("nobody listens"));
    EXPECT_TRUE(Service.RunDispatcher());
    EXPECT_EQ(Service.GetState(), TServiceState::Stopped);
}

}  // namespace
}  // namespace orvan
