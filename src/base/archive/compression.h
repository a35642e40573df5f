#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "base/text/xstring.h"

namespace orvan {

/// Packs a file into path + ".gz", which appears whole and synced or not at all; only then is the source removed, if
/// asked. False when the ".gz" file exists already or a step fails; the source is then still there.
bool GzipFile(const std::string& path, bool removeSource);

/// Unpacks a gzip file into a target that appears whole or not at all. False when the target exists and `overwrite`
/// is off; also when the data is damaged, cut short or longer than `maxSize`, or a write fails, and then a target that
/// was there stays as it was.
bool GunzipFile(const std::string& gzipPath, const std::string& targetPath, bool overwrite,
                uint64_t maxSize = std::numeric_limits<uint64_t>::max());

inline constexpr size_t MaxDecompressedSize = size_t{64} << 20;

/// Inflates zlib data (RFC 1950); the empty text stays empty. Throws std::runtime_error when the data is damaged or
/// grows beyond MaxDecompressedSize.
xstring DecompressString(std::string_view text);

/// DecompressString in place. On failure it writes the error to standard error, keeps the text and returns false.
bool UncompressString(std::string& text);

}  // namespace orvan
