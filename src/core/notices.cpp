/*
 * Posters queue under one mutex and set the event; a taker swaps a whole queue out, so it can work
 * through it without the lock.
 */
#include "core/notices.h"

#include <utility>

namespace orvan {

namespace {

constexpr size_t MostWaiting = 1000;

}  // namespace

void TNotices::Post(TErrorRow row) {
    std::lock_guard lock(Mutex);
    if (ErrorRows.size() < MostWaiting)
        ErrorRows.push_back(std::move(row));
    Posted.Set();
}

void TNotices::Post(TGuiEvent event) {
    std::lock_guard lock(Mutex);
    // Posting A, B, A leaves B, A: the repeat moves to the end instead of waiting twice.
    std::erase(GuiEvents, event);
    GuiEvents.push_back(event);
    Posted.Set();
}

std::vector<TNotices::TErrorRow> TNotices::TakeErrorRows() {
    std::lock_guard lock(Mutex);
    return std::exchange(ErrorRows, {});
}

std::vector<TNotices::TGuiEvent> TNotices::TakeGuiEvents() {
    std::lock_guard lock(Mutex);
    return std::exchange(GuiEvents, {});
}

void TNotices::KeepUnstored(std::vector<TErrorRow> rows) {
    std::lock_guard lock(Mutex);
    Unstored.insert(Unstored.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    // With 990 rows kept and 20 more added, the last 10 are cut off.
    if (Unstored.size() > MostWaiting)
        Unstored.resize(MostWaiting);
}

std::vector<TNotices::TErrorRow> TNotices::TakeUnstored() {
    std::lock_guard lock(Mutex);
    return std::exchange(Unstored, {});
}

std::vector<TNotices::TErrorRow> TNotices::GetUnstored() const {
    std::lock_guard lock(Mutex);
    // A copy, so the rows still wait for TakeUnstored.
    return Unstored;
}

}  // namespace orvan
