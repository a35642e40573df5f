#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "sql/read.h"

namespace orvan {

namespace SQLite {
class TSQLBaseConnection;
}

// Bits of the column "flags": how a file's bytes are stored.
inline constexpr uint32_t StoredAsGzip = 2;
inline constexpr uint32_t StoredAsDeflate = 4;

/// The hash of each stored file's content, which is its ETag, by the hash of its URL.
SQLite::TRead<std::map<uint32_t, uint32_t>> ReadWebStamps(const SQLite::TSQLBaseConnection& store);

/// The work of TSQLWebHandler::ImportDirectory, on an open and writable store. A store whose files cannot be listed
/// is left as it was.
bool ImportWebFiles(SQLite::TSQLBaseConnection& store, const std::string& directory, const std::string& urlPrefix,
                    bool clear);

}  // namespace orvan
