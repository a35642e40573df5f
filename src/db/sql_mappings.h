#pragma once

#include <optional>
#include <string_view>

#include "base/text/xstring.h"
#include "db/sql_base.h"

namespace orvan {

/// The tables that translate the codes and room names of devices into those of the PMS. Thread-safe.
class TSQLMappings : public TSQLBase {
public:
    /// Runs CreateTables.
    explicit TSQLMappings(TSQLBase& main);

    /// Creates the missing tables, each with its default row. A row that was deleted does not come back.
    bool CreateTables();

    // These two tables exist only once an operator has asked for them.

    bool CreateRoomMappingTable();
    bool CreateRoomTreatmentTable();

    // A room without a mapping keeps its name.

    SQLite::TRead<xstring> GetDeviceRoom(std::string_view vantorRoom) const;
    SQLite::TRead<xstring> GetVantorRoom(std::string_view deviceRoom) const;

    /// Whether a name of the PMS stands for a real room; nothing when the table does not say.
    SQLite::TRead<std::optional<bool>> GetRoomTreatment(std::string_view vantorRoom) const;

    /// The PMS article of a device, else that of the default row, else 0.
    SQLite::TRead<int> GetDeviceTaa(int device) const;
};

}  // namespace orvan
