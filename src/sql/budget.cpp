#include "sql/budget.h"

#include <sqlite3.h>

#include "platform/process_figures.h"
#include "sql/handle.h"

namespace orvan::SQLite {
namespace {

constexpr int StepsPerCheck = 1000;
constexpr auto CheckInterval = 20ms;

uint64_t MemoryInUse() {
    return platform::ReadProcessMemory().value_or(platform::TProcessMemory()).WorkingSetSize;
}

}  // namespace

TSQLBudget::TSQLBudget(const TSQLBaseConnection& connection, platform::TTimeout time, uint64_t bytes)
    : Handle(*connection.Handle),
      Lock(Handle),
      Deadline(platform::TClock::now() + time),
      MemoryLimit(MemoryInUse() + bytes) {
    const auto check = [](void* self) -> int { return static_cast<TSQLBudget*>(self)->IsSpent(); };
    if (Handle.Get())
        sqlite3_progress_handler(Handle.Get(), StepsPerCheck, check, this);
}

TSQLBudget::~TSQLBudget() {
    if (Handle.Get())
        sqlite3_progress_handler(Handle.Get(), 0, nullptr, nullptr);
}

bool TSQLBudget::IsSpent() {
    const auto now = platform::TClock::now();
    if (now < NextCheck)
        return false;
    NextCheck = now + CheckInterval;
    return now >= Deadline || MemoryInUse() > MemoryLimit;
}

}  // namespace orvan::SQLite
