#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"

struct zip;

namespace orvan::platform {

/// Builds a zip archive. Nothing appears at its path, and no file there is touched, until Close succeeds.
class TZipWriter {
public:
    explicit TZipWriter(std::string path);

    /// False when the archive's directory cannot be written to, and after Close.
    bool IsOpen() const { return Spool.IsOpen(); }

    /// Takes the content as it is now: the file may change or go afterwards. A file that cannot be read is left out.
    /// After a write error (a full disk), Close fails too.
    bool AddFile(const std::string& entryName, const std::string& filePath);

    /// Compresses the entries, which is the slow part, and syncs the archive. Gives up once `cancelled` says true.
    bool Close(std::function<bool()> cancelled = {});

private:
    struct TEntry {
        std::string Name;
        uint64_t Offset = 0;  // in the spool
        uint64_t Size = 0;
        TFileStatus Status;
    };

    bool WriteArchive(const std::string& path, std::function<bool()>& cancelled) const;
    bool AddEntry(::zip& archive, const TEntry& entry) const;

    std::string Path;
    // libzip reads its sources only when the archive is closed, so they wait in this file.
    TStagedFile SpoolPlace;
    TFile Spool;
    uint64_t SpoolSize = 0;
    std::vector<TEntry> Entries;
};

struct TZipEntry {
    uint64_t Index = 0;
    std::string Name;   ///< outside input: check it with IsSafeEntryName before using it in a path
    uint64_t Size = 0;  ///< unpacked; no more than this is ever handed out

    bool IsDirectory() const { return Name.ends_with('/'); }
};

/// Reads a zip archive. One that is not open has no entries.
class TZipReader {
public:
    explicit TZipReader(const std::string& path);

    bool IsOpen() const { return Archive != nullptr; }
    std::vector<TZipEntry> GetEntries() const;
    /// Ignores ASCII case.
    std::optional<TZipEntry> Find(const std::string& name) const;

    /// Hands the content to `take` in pieces of at most PieceSize. False when the entry is damaged, which may show only
    /// after the last piece, and when `take` returns false.
    bool Read(const TZipEntry& entry, const TPieceSink& take);
    /// Writes the entry to a file, replacing it. On failure the target stays as it was.
    bool Unpack(const TZipEntry& entry, const std::string& targetPath);

private:
    std::optional<TZipEntry> GetEntry(int64_t index) const;

    std::unique_ptr<::zip, void (*)(::zip*)> Archive;
};

}  // namespace orvan::platform
