#pragma once

#include <cstdint>

namespace orvan::SQLite {

/// Tells whether a read of this thread has failed since the watch was made. The tables answer a failed read as they
/// answer a missing row, so whoever keeps what it reads for long asks this before trusting it. A closed database is no
/// failure here; a table that does not exist is one.
class TReadWatch {
public:
    bool Failed() const { return Failures != Before; }

private:
    friend class TSQLHandle;

    static inline thread_local uint64_t Failures = 0;
    const uint64_t Before = Failures;
};

}  // namespace orvan::SQLite
