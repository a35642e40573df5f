#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "net/socket/socket_tools.h"
#include "platform/socket.h"
#include "support/eventually.h"

namespace orvan::test {

/// The far end of a loopback connection, with calls that block.
class TPeer {
public:
    explicit TPeer(platform::TOpenSocket socket) : Socket(std::move(socket)) {}
    explicit TPeer(int port) : TPeer(platform::TOpenSocket::Connect(Loopback(port), Patience).value()) {}

    static TPeer AcceptFrom(const platform::TOpenSocket& listener) {
        listener.WaitReadable(Patience);
        return TPeer(listener.Accept().value());
    }

    /// Sends what the system takes without waiting for longer than `limit` at a time, and returns that count.
    size_t Send(std::string_view bytes, platform::TTimeout limit = Patience) const {
        const platform::TSocketPoller poller;
        size_t sent = 0;
        while (sent < bytes.size()) {
            platform::TSocketPoller::TWatch watch{.Socket = &Socket, .Write = true};
            poller.Wait({&watch, 1}, limit);
            const auto count = watch.Write ? Socket.Send(bytes.substr(sent)) : std::nullopt;
            if (!count)
                break;
            sent += *count;
        }
        return sent;
    }

    /// Fewer bytes only when the connection ends.
    std::string Read(size_t count) const {
        std::string bytes;
        std::array<char, 65536> buffer;
        while (bytes.size() < count) {
            if (!Socket.WaitReadable(Patience)) {
                ADD_FAILURE() << "neither bytes nor a close after " << bytes.size() << " bytes";
                break;
            }
            const auto block = Socket.Receive({buffer.data(), std::min(buffer.size(), count - bytes.size())});
            if (!block || block->empty())
                break;
            bytes += *block;
        }
        return bytes;
    }

    std::string ReadToEnd() const { return Read(std::string::npos); }

    /// The descriptor of the connection's other end, when that is in this process; -1 otherwise.
    int FarEnd() const {
        constexpr int DescriptorLimit = 1024;
        for (int descriptor = 0; descriptor < DescriptorLimit; ++descriptor) {
            sockaddr_in address{};
            socklen_t length = sizeof address;
            if (getpeername(descriptor, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
                ntohs(address.sin_port) == Socket.GetLocal().Port)
                return descriptor;
        }
        return -1;
    }

    /// Whether the other end has taken everything that was sent to it.
    bool IsReadByFarEnd() const {
        int unread = 0;
        const int descriptor = FarEnd();
        return descriptor >= 0 && ioctl(descriptor, FIONREAD, &unread) == 0 && unread == 0;
    }

    platform::TOpenSocket Socket;

private:
    static TSocketAddress Loopback(int port) {
        return {.Family = TAddressFamily::IPv4, .Bytes = {127, 0, 0, 1}, .Port = static_cast<uint16_t>(port)};
    }
};

/// What other threads have reported, in order.
class TJournal {
public:
    using TLines = std::vector<std::string>;

    void Add(std::string line) {
        std::lock_guard lock(Mutex);
        Lines.push_back(std::move(line));
    }

    /// The lines, as soon as there are `count` of them.
    TLines Await(size_t count) const {
        Eventually([&] { return Get().size() >= count; });
        return Get();
    }

    TLines Get() const {
        std::lock_guard lock(Mutex);
        return Lines;
    }

private:
    mutable std::mutex Mutex;
    TLines Lines;
};

}  // namespace orvan::test
