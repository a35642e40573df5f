#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/trigger.h"

namespace orvan {

inline constexpr std::string_view OrdersView = "messages.queuelist.web";
inline constexpr std::string_view MessagesTable = "messages";
inline constexpr std::string_view ErrorTable = "interface.error";

enum class TDbAccess { Read, Write };

/// A table or a prepared list that pages may use. Nothing else of the database is within their reach.
struct TDbResource {
    std::string_view Key;  ///< Its path, with "." for "/".
    TDbAccess Access;
    std::string_view OtherTable = {};         ///< In lower case; only when it is not named like the key.
    std::string_view Query = {};              ///< Read in place of the whole table.
    std::optional<TTrigger> Prepare = {};     ///< Creates a table that exists only once it is asked for.
    std::optional<TTrigger> AfterStore = {};  ///< Follows an insert or update that leaves the table consistent.

    std::string_view GetTable() const { return OtherTable.empty() ? Key : OtherTable; }
    /// The key as a path that ends in "/".
    std::string GetPath() const;
};

// Null when there is none.
const TDbResource* FindDbResource(std::string_view key);
const TDbResource* FindDbResourceOfTable(std::string_view table);

struct TDbPath {
    std::string Key;
    int64_t RowId = 0;  ///< 0 means none.

    bool operator==(const TDbPath&) const = default;
};

/// Reads what follows `root`: ".../db/pos/outlets/15" is row 15 of "pos.outlets". Without `root` the key is empty.
TDbPath ParseDbPath(std::string_view path, std::string_view root = "api/v1/db/");

}  // namespace orvan
