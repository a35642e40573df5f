/*
 * Limits what SQL may use in time, process memory and SQLite's own heap. A progress handler checks
 * the first two between steps, while replaced allocation functions charge each request on the
 * thread to the account of the budget in force there. The account is found through a thread-local
 * pointer, so a budget has to end on the thread where it began.
 */
#include "sql/budget.h"

#include <sqlite3.h>

#include <atomic>

#include "platform/process_figures.h"
#include "sql/handle.h"

namespace orvan::SQLite {
namespace {

constexpr int StepsPerCheck = 1000;
constexpr auto CheckInterval = 20ms;

uint64_t MemoryInUse() {
    return platform::ReadProcessMemory().value_or(platform::TProcessMemory()).WorkingSetSize;
}

thread_local TSQLHeapAccount* Account = nullptr;
sqlite3_mem_methods Underlying{};
std::atomic<bool> Counting{false};

void* Allocate(int size) {
    TSQLHeapAccount* account = Account;
    if (account && account->Used + size > account->Limit)
        return nullptr;
    void* block = Underlying.xMalloc(size);
    if (block && account)
        account->Used += Underlying.xSize(block);
    return block;
}

void Free(void* block) {
    // Also counts blocks from before the budget, so the signed `Used` can fall below zero.
    if (block && Account)
        Account->Used -= Underlying.xSize(block);
    Underlying.xFree(block);
}

void* Reallocate(void* block, int size) {
    TSQLHeapAccount* account = Account;
    // Read first, because the old block may be gone after xRealloc.
    const int before = account && block ? Underlying.xSize(block) : 0;
    // With a limit of 1000 and 900 used, growing a block from 200 to 400 would make 1100 and is
    // refused; the old block stays valid and counted. Shrinking is always let through.
    if (account && account->Used + size - before > account->Limit && size > before)
        return nullptr;
    void* moved = Underlying.xRealloc(block, size);
    if (moved && account)
        account->Used += Underlying.xSize(moved) - before;
    return moved;
}

}  // namespace

bool ChargeHeldBytes(size_t bytes) {
    TSQLHeapAccount* account = Account;
    if (!account)
        return true;
    if (bytes > static_cast<uint64_t>(account->Limit - account->Used))
        return false;
    // Nothing takes these bytes off again before the budget ends.
    account->Used += static_cast<int64_t>(bytes);
    return true;
}

void TSQLBudget::CountAllocations() {
    static const bool installed = [] {
        if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &Underlying) != SQLITE_OK)
            return false;
        // The functions not replaced below stay SQLite's own.
        sqlite3_mem_methods counted = Underlying;
        counted.xMalloc = Allocate;
        counted.xFree = Free;
        counted.xRealloc = Reallocate;
        return sqlite3_config(SQLITE_CONFIG_MALLOC, &counted) == SQLITE_OK;
    }();
    Counting = installed;
}

TSQLBudget::TSQLBudget(const TSQLBaseConnection& connection, platform::TTimeout time, uint64_t bytes, int largestValue,
                       std::function<bool()> stopping)
    : Handle(*connection.Handle),
      Lock(Handle),
      Deadline(platform::TClock::now() + time),
      MemoryLimit(MemoryInUse() + bytes),
      Stopping(std::move(stopping)) {
    const auto check = [](void* self) -> int { return static_cast<TSQLBudget*>(self)->IsSpent(); };
    if (!Handle.Get())
        return;
    // Members are initialized in declaration order, so the deadline runs from when the lock was
    // obtained, not from the wait for it.
    sqlite3_progress_handler(Handle.Get(), StepsPerCheck, check, this);
    if (largestValue > 0) {
        LengthBefore = sqlite3_limit(Handle.Get(), SQLITE_LIMIT_LENGTH, largestValue);
        if (Counting && !Account) {
            Heap.Limit = static_cast<int64_t>(bytes);
            Account = &Heap;
            HeapLimited = true;
        }
    }
}

TSQLBudget::~TSQLBudget() {
    if (HeapLimited)
        Account = nullptr;
    if (!Handle.Get())
        return;
    if (LengthBefore >= 0)
        sqlite3_limit(Handle.Get(), SQLITE_LIMIT_LENGTH, LengthBefore);
    // The handler holds a pointer to this object and has to go before it does. The lock is
    // released after this body.
    sqlite3_progress_handler(Handle.Get(), 0, nullptr, nullptr);
}

bool TSQLBudget::IsSpent() {
    const auto now = platform::TClock::now();
    if (now < NextCheck)
        return false;
    // Reading the process memory every 1000 steps would be costly, so the limits are tested at
    // most once in 20 ms.
    NextCheck = now + CheckInterval;
    return now >= Deadline || MemoryInUse() > MemoryLimit || (Stopping && Stopping());
}

}  // namespace orvan::SQLite
