#include "core/notices.h"

#include <utility>

namespace orvan {

void TNotices::Post(TErrorRow row) {
    constexpr size_t MostWaiting = 1000;
    std::lock_guard lock(Mutex);
    if (ErrorRows.size() < MostWaiting)
        ErrorRows.push_back(std::move(row));
    Posted.Set();
}

void TNotices::Post(TGuiEvent event) {
    std::lock_guard lock(Mutex);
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

}  // namespace orvan
