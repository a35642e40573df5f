#pragma once

#include <gtest/gtest.h>

#include <utility>

#include "sql/read.h"

namespace orvan::test {

/// The value of a read that has to succeed. A failed one fails the test, and gives the empty value.
template <class T>
T Ok(SQLite::TRead<T> read) {
    if (!read) {
        ADD_FAILURE() << "the read failed: " << read.Status().Error;
        return T{};
    }
    return *std::move(read);
}

}  // namespace orvan::test
