#pragma once

#include "db/sql_config.h"

namespace orvan {

/// The instance's settings object. It also brings the error log and its history into being.
class TSQLInterfaceConfig : public TSQLConfig {
public:
    /// What a new database stores as System/Version.
    static constexpr uint32_t SchemaVersion = 42409;

    /// Runs CreateTables.
    explicit TSQLInterfaceConfig(TSQLBase& main);

    /// Creates what is missing. The default settings go only into a table that is new.
    bool CreateTables();

private:
    bool CreateSettings();
    bool CreateErrorLog();
};

}  // namespace orvan
