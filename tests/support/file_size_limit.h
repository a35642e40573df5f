#pragma once

#include <sys/resource.h>

#include <csignal>

namespace orvan::test {

/// While it lives, writes beyond `size` bytes of any file fail, as on a disk that has filled up.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t size) : Handler(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &Before);
        const rlimit limit{size, Before.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }

    ~TFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &Before);
        std::signal(SIGXFSZ, Handler);
    }

    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    void (*Handler)(int);
    rlimit Before{};
};

/// The result of `call` on a disk that has room for `size` bytes a file.
auto WithFileSizeLimit(rlim_t size, auto call) {
    const TFileSizeLimit limit(size);
    return call();
}

}  // namespace orvan::test
