// The least that booking postings can cost: one thread that sends ready-made requests, parses no reply, and makes
// synced commits of a single page.
//
// usage: bare_loop DATABASE PORT < STEPS
// A step is a line "LENGTH COMMIT", then a request of that length. With COMMIT 1 its reply is stored.
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct TStep {
    std::string Request;
    bool Commit = false;
};

void Require(bool condition, const char* what) {
    if (condition)
        return;
    std::cerr << "bare_loop: cannot " << what << '\n';
    std::exit(EXIT_FAILURE);
}

std::vector<TStep> ReadSteps(std::istream& input) {
    std::vector<TStep> steps;
    size_t length = 0;
    for (TStep step; input >> length >> step.Commit; steps.push_back(step)) {
        step.Request.resize(length);
        Require(input.ignore().read(step.Request.data(), std::ssize(step.Request)).good(), "read a step");
    }
    return steps;
}

/// A connection of its own, as the PMS demands. Like the program, it goes on as soon as the reply is whole.
std::string Ask(uint16_t port, const std::string& request) {
    const sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(port), .sin_addr = {htonl(INADDR_LOOPBACK)}};
    const int connection = socket(AF_INET, SOCK_STREAM, 0);
    Require(connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0, "connect");
    Require(write(connection, request.data(), request.size()) == std::ssize(request), "send");

    std::string reply;
    for (std::array<char, 4096> block; !reply.ends_with("Envelope>");) {
        const ssize_t count = read(connection, block.data(), block.size());
        Require(count > 0, "receive");
        reply.append(block.data(), static_cast<size_t>(count));
    }
    close(connection);
    return reply;
}

class TStore {
public:
    explicit TStore(const char* path) {
        constexpr const char* Setup =
            "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
            "CREATE TABLE Last (Number, Reply); INSERT INTO Last VALUES (0, '')";
        constexpr const char* Change = "UPDATE Last SET Number=Number+1, Reply=?";
        Require(sqlite3_open(path, &Database) == SQLITE_OK &&
                    sqlite3_exec(Database, Setup, nullptr, nullptr, nullptr) == SQLITE_OK &&
                    sqlite3_prepare_v2(Database, Change, -1, &Update, nullptr) == SQLITE_OK,
                "create the database");
    }
    TStore(const TStore&) = delete;
    TStore& operator=(const TStore&) = delete;
    ~TStore() {
        sqlite3_finalize(Update);
        sqlite3_close(Database);
    }

    void Commit(const std::string& reply) {
        sqlite3_bind_text(Update, 1, reply.c_str(), -1, SQLITE_STATIC);
        Require(sqlite3_step(Update) == SQLITE_DONE && sqlite3_reset(Update) == SQLITE_OK, "commit");
    }

private:
    sqlite3* Database = nullptr;
    sqlite3_stmt* Update = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    Require(argc == 3, "run without a database and a port");
    TStore store(argv[1]);
    const auto port = static_cast<uint16_t>(std::stoi(argv[2]));
    for (const TStep& step : ReadSteps(std::cin)) {
        const std::string reply = Ask(port, step.Request);
        if (step.Commit)
            store.Commit(reply);
    }
}
