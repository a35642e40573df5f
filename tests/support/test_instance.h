/*
 * Gives engine tests an instance built from real parts on temporary files. Log entries and
 * requests to the instance each go into a TJournal, which threads fill and a test searches by
 * substring or waits on. The instance owns its parts as members, and its getters hand them to the
 * engine. A test fills Options first and initializes the dispatcher itself; the destructor does
 * the shutdown.
 */
#pragma once

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "base/log/log.h"
#include "base/scheduler/scheduler.h"
#include "base/text/xstream.h"
#include "db/sql_generic.h"
#include "db/sql_inhouse_state.h"
#include "db/sql_interface_config.h"
#include "db/sql_mappings.h"
#include "db/sql_wakeup_calls.h"
#include "engine/context.h"
#include "engine/dispatch/dispatcher.h"
#include "engine/pms/vantor_communication.h"
#include "support/eventually.h"
#include "support/test_database.h"

namespace orvan::test {

/// Texts in the order in which threads added them.
class TJournal {
public:
    using TLines = std::vector<std::string>;

    void Add(std::string_view line) {
        std::lock_guard lock(Mutex);
        Entries.emplace_back(line);
    }

    TLines Lines() const {
        std::lock_guard lock(Mutex);
        return Entries;
    }

    /// The lines that contain the text.
    TLines Lines(std::string_view part) const {
        // Lines() locks for itself and gives a copy, so the search runs without the mutex and
        // threads can go on adding.
        TLines lines = Lines();
        std::erase_if(lines, [part](const std::string& line) { return line.find(part) == std::string::npos; });
        return lines;
    }

    /// True as soon as that many lines contain the text.
    bool Await(std::string_view part, size_t count = 1) const {
        // Lines from before the call count too: to wait for a second "backup", ask for a count of
        // 2.
        return Eventually([&] { return Lines(part).size() >= count; });
    }

private:
    mutable std::mutex Mutex;
    TLines Entries;  // guarded by Mutex
};

/// A log that keeps its lines in memory.
class TMemoryLog : public TLog {
public:
    TMemoryLog() : TLog(100'000) {
        ConsoleEcho = false;
        StartWriter(false);
        SetForwarding(true);
    }
    // The writer has to stop while Journal still exists, because OnEntry adds to it and the
    // members go right after this body.
    ~TMemoryLog() override { StopWriter(); }

    /// Those of all lines logged so far that contain the text.
    TJournal::TLines Lines(std::string_view part) {
        // The mark is logged after the lines in question, so once it has reached the journal they
        // have too. The closing ">" keeps "<mark 1" from being found in "<mark 10>", and the
        // atomic counter gives concurrent calls different marks.
        const xstring mark = Concat("<mark ", ++Marks, ">");
        Log(mark, TLevel::Routine);
        EXPECT_TRUE(Journal.Await(mark));
        return Journal.Lines(part);
    }

    bool Has(std::string_view part) { return !Lines(part).empty(); }
    bool Await(std::string_view part, size_t count = 1) const { return Journal.Await(part, count); }

private:
    void OnEntry(const TLogEntry& entry) override { Journal.Add(entry.Text); }

    TJournal Journal;
    std::atomic<int> Marks = 0;
};

/// Divides the long waits until the end of the block.
class [[nodiscard]] TShortWaits {
public:
    explicit TShortWaits(int divisor) { platform::SetLongWaitDivisor(divisor); }
    // Sets 1 and not the former divisor, so these objects must not overlap: the first to end
    // restores the full waits for both.
    ~TShortWaits() { platform::SetLongWaitDivisor(1); }
};

/// An instance for the engine to run in: real tables, scheduler, dispatcher and (inactive) PMS link, and a record of
/// what is asked of the instance itself. The dispatcher is not yet initialized.
template <typename TContext>
class TTestInstanceOf : public TContext {
public:
    ~TTestInstanceOf() override {
        // Both shut down while all members still exist, since the dispatcher reaches the other
        // parts through this object and the scheduler holds a pointer to Log.
        Dispatcher.Shutdown();
        Scheduler.Shutdown();
    }

    TLog& GetLog() override { return Log; }
    TScheduler& GetScheduler() override { return Scheduler; }
    TSQLBase& GetDatabase() override { return Database; }
    TSQLConfig& GetConfig() override { return Config; }
    TSQLGeneric& GetGeneric() override { return Generic; }
    TSQLInhouseState& GetInhouseState() override { return InhouseState; }
    TSQLMappings& GetMappings() override { return Mappings; }
    TSQLWakeupCalls& GetWakeupCalls() override { return WakeupCalls; }
    TDispatcher& GetDispatcher() override { return Dispatcher; }
    TVantorCommunication& GetVantor() override { return Vantor; }
    TPosPosting* GetPosPosting() override { return nullptr; }
    std::shared_ptr<TCallCalculation> GetCallCalculation() override { return nullptr; }
    std::shared_ptr<TRATClient> GetConnectorLink() override { return nullptr; }
    std::optional<std::string> GetGuiUrl() override { return std::nullopt; }

    std::string GetName() const override { return "Orvan"; }
    int GetDefaultStationNumber() const override { return 11; }
    std::string GetLogsPath() const override { return Logs.Path(); }
    TFeatureSet GetFeatures() const override { return TFeatureSet::Unpack(Features); }
    TInterfaceOptions GetOptions() const override { return Options; }
    bool IsActivated() const override { return Dispatcher.IsInitialized(); }
    // The plain opposite of IsActivated, so an instance whose dispatcher has not been initialized
    // yet counts as deactivating too.
    bool IsDeactivating() const override { return !Dispatcher.IsInitialized(); }
    bool IsStopping() const override { return Stopping; }
    platform::TClock::time_point GetStopDeadline() const override { return StopDeadline; }

    void TriggerFunction(TTrigger code) override { Requests.Add(Concat("trigger ", code)); }
    void PostGuiEvent(TTrigger code, int value) override { Requests.Add(Concat("event ", code, ' ', value)); }
    void FatalError(std::string_view text) override { Requests.Add(Concat("fatal ", text)); }
    void EndLeavingAutomates() override { Requests.Add("end leaving automates"); }
    void Restart(bool) override { Requests.Add("restart"); }
    void RestartBackgroundWorker() override {}
    void DailyBackup(bool) override { Requests.Add("backup"); }

    bool StartCommunicator() override { return false; }
    // A search of Requests for "restart" finds "restart device 3" as well.
    void RestartDevice(uint32_t deviceNumber) override { Requests.Add(Concat("restart device ", deviceNumber)); }
    void OnNViaConnected(uint32_t, int, const Json::Value&) override {}
    void OnNViaDisconnected(int) override {}
    void OnNViaEvent(uint32_t, uint32_t) override {}
    void OnRATData(const Json::Value&) override {}

    bool IsScheduled(std::string_view task) const {
        return std::ranges::count(Scheduler.GetTasks(), task, &TScheduledTask::Name) != 0;
    }

    // Atomic, and unpacked anew by each GetFeatures, so a test may change it while threads run.
    std::atomic<uint32_t> Features = 0;  ///< Packed.
    TInterfaceOptions Options;           ///< Set it before any thread runs.
    std::atomic<bool> Stopping = false;
    std::atomic<platform::TClock::time_point> StopDeadline{platform::TClock::time_point::max()};
    TJournal Requests;

    // Members are built in this order and destroyed in reverse, so Log and Database must precede
    // the parts that take them. Vantor and Dispatcher receive the instance before it is complete:
    // a getter called from their constructors may only lead to members declared above them.
    TTempDir Logs;
    TMemoryLog Log;
    TTestDatabase Database;
    TSQLInterfaceConfig Config{Database};
    TSQLGeneric Generic{Database};
    TSQLWakeupCalls WakeupCalls{Database};
    TSQLInhouseState InhouseState{Database};
    TSQLMappings Mappings{Database};
    TScheduler Scheduler{&Log};
    TVantorCommunication Vantor{*this};
    TDispatcher Dispatcher{*this};
};

using TTestInstance = TTestInstanceOf<TInstanceContext>;

}  // namespace orvan::test
