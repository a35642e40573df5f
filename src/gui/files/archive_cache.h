#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvan {

/// Nothing of this size or more is searched, and no archive is expanded that far.
inline constexpr uint64_t SearchSizeLimit = 501 << 20;

enum class TArchiveKind {
    Zip,       ///< Only its main log is expanded.
    GzipText,  ///< Expands to one file, named as the archive up to its ".gz".
    GzipTar,   ///< Expands to the plain files at its top level.
};

/// The name of the main log inside an archive.
std::string GetMainLogEntryName();

/// The file name up to its first ".gz".
std::string GetGunzippedName(const std::string& path);

/// The folder in the cache that holds the archive's content, with a closing "/". It is filled on first use, and an
/// archive that has changed gets another. Nothing when the archive is damaged or too large, or the disk is full.
///
/// A folder appears whole or not at all, so several threads may ask for the same one.
std::optional<std::string> ExpandArchive(const std::string& path, TArchiveKind kind);

}  // namespace orvan
