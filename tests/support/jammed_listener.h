/*
 * Fills the queue of a loopback listener with connections of its own and accepts none of them, so
 * that another client of Port is left waiting for its connection.
 */
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace orvan::test {

/// A listener whose backlog is full takes no connection and refuses none.
class TJammedListener {
public:
    TJammedListener() {
        sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}};
        socklen_t length = sizeof address;
        EXPECT_EQ(bind(Listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(Listener, 0), 0);
        EXPECT_EQ(getsockname(Listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        Port = ntohs(address.sin_port);
        // On Linux one connection more than the backlog can wait, so a backlog of 0 still holds
        // one; the other two make sure that the queue is full.
        for (int count = 0; count < 3; ++count) {
            // Non-blocking, because a blocking connect would hang here once the queue is full.
            Jam.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
            connect(Jam.back(), reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
    }
    TJammedListener(const TJammedListener&) = delete;
    TJammedListener& operator=(const TJammedListener&) = delete;
    ~TJammedListener() {
        for (const int descriptor : Jam)
            close(descriptor);
        close(Listener);
    }

    uint16_t Port = 0;

private:
    const int Listener = socket(AF_INET, SOCK_STREAM, 0);
    std::vector<int> Jam;
};

}  // namespace orvan::test
