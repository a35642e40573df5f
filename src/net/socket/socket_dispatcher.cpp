/*
 * Passes received blocks to the owner on a thread of its own, one at a time and in order. Push
 * queues a block and sets ReceivedEvent, and Execute offers the front block until the owner takes
 * it. An empty block marks the end of a connection.
 */
#include "net/socket/socket_dispatcher.h"

#include "base/exception.h"

namespace orvan {
namespace {

constexpr size_t QueueLimit = 1024;
constexpr platform::TTimeout OfferPause = 1ms;

}  // namespace

TSocketDispatcher::~TSocketDispatcher() {
    Terminate(platform::Infinite);
}

void TSocketDispatcher::Push(TSocketHold socket, std::string_view bytes) {
    if (!IsLaunched())
        MY_ASSERT(Create() || IsLaunched());
    TDataReceived block{.Socket = *socket, .Data = std::string(bytes)};
    std::lock_guard lock(Mutex);
    Queue.push_back({std::move(socket), std::move(block)});
    // Set under the mutex, where NextReceived also resets it, so that no queued block is left
    // without a signal.
    Owner.ReceivedEvent.Set();
}

void TSocketDispatcher::PushEnd(TSocketHold socket) {
    if (IsRunning())
        Push(std::move(socket), {});
}

bool TSocketDispatcher::IsFull() const {
    std::lock_guard lock(Mutex);
    return Queue.size() >= QueueLimit;
}

void TSocketDispatcher::Execute() {
    while (platform::WaitAny({&GetTerminateEvent(), &Owner.ReceivedEvent}) && !IsTerminateRequested()) {
        // The record stays in place without the lock, because only this thread removes blocks.
        const TRecord* record = NextReceived();
        if (!record)
            continue;
        if (record->Block.Data.empty()) {
            Owner.OnDataEnd(record->Block.Socket);
        } else if (!Owner.OnDataReceived(record->Block)) {
            // Waiting on the terminate event lets a stop cut the pause short.
            GetTerminateEvent().Wait(OfferPause);
            continue;
        } else {
            Owner.OnTaken(record->Block.Socket);
        }
        DeleteReceived();
    }
}

void TSocketDispatcher::OnSignal(int signal, const std::string& text) {
    Owner.OnEvent(signal, text);
    XThread::OnSignal(signal, text);
}

const TSocketDispatcher::TRecord* TSocketDispatcher::NextReceived() {
    std::lock_guard lock(Mutex);
    if (!Queue.empty())
        return &Queue.front();
    Owner.ReceivedEvent.Reset();
    return nullptr;
}

void TSocketDispatcher::DeleteReceived() {
    std::unique_lock lock(Mutex);
    // Only the step from 1024 to 1023 blocks ends the full state, so the worker is woken just
    // then.
    const bool makesRoom = Queue.size() == QueueLimit;
    Queue.pop_front();
    lock.unlock();
    if (makesRoom)
        Owner.Wake();
}

}  // namespace orvan
