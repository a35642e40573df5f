#pragma once

#include <cstdint>
#include <string>

namespace orvan {

namespace SQLite {
class TSQLBaseConnection;
}

// Bits of the column "flags": how a file's bytes are stored.
inline constexpr uint32_t StoredAsGzip = 2;
inline constexpr uint32_t StoredAsDeflate = 4;

/// The work of TSQLWebHandler::ImportDirectory, on an open and writable store.
bool ImportWebFiles(SQLite::TSQLBaseConnection& store, const std::string& directory, const std::string& urlPrefix,
                    bool clear);

}  // namespace orvan
