/*
 * Gives database tests a fresh file in its own temporary directory, with helpers to add a row and
 * to read all bodies back as one string.
 */
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sql/connection.h"
#include "sql/transaction.h"
#include "support/read_value.h"
#include "support/temp_dir.h"

namespace orvan::test {

/// An open database file in WAL mode with one table, Notes(Ref, Body).
class TNotesDatabase : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Db.Open(Path), 0);
        ASSERT_TRUE(Db.SetSynchronous(SQLite::TSynchronous::Off));
        Db.JournalMode(SQLite::TJournalMode::Wal);
        ASSERT_TRUE(Db.Execute("CREATE TABLE Notes (Ref INTEGER PRIMARY KEY, Body TEXT NOT NULL)"));
    }

    // Passing nullptr binds NULL, which the NOT NULL column refuses; tests use that as a write
    // sure to fail.
    SQLite::TSQLStatus Add(const SQLite::TSQLValue& body) {
        return Db.Execute("INSERT INTO Notes (Body) VALUES (?)", body);
    }

    /// All bodies, joined by commas.
    static std::string Notes(const SQLite::TSQLBaseConnection& connection) {
        // Without rows group_concat gives NULL, which reads as an empty string.
        return test::Ok(connection.Read("SELECT group_concat(Body) FROM Notes")).First().Text(0);
    }
    std::string Notes() const { return Notes(Db); }

    // Declared first, since Path is built from it and Db has to be closed before the directory
    // goes.
    TTempDir Directory;
    const std::string Path = Directory.Path("zürich.db");
    SQLite::TSQLConnection Db;
};

}  // namespace orvan::test
