/*
 * Writes and reads zip archives through libzip. The writer first copies each file into one spool
 * file and notes where its bytes lie; Close then lets libzip compress those ranges into a staged
 * file, which takes the target's place only when complete. The reader looks entries up by index
 * and streams them to a sink, checking the length against the directory's size, and Unpack stages
 * its output in the same way.
 */
#include "platform/zip.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <utility>

#include "platform/system_path.h"

namespace orvan::platform {

namespace {

/// libzip writes no file for an archive without entries, which is its end record alone.
constexpr char EmptyArchive[22] = {'P', 'K', 5, 6};

/// The default, 9, takes several times as long for a few percent.
constexpr uint32_t CompressionLevel = 6;

int AskCancelled(zip_t*, void* cancelled) {
    return (*static_cast<std::function<bool()>*>(cancelled))() ? 1 : 0;
}

}  // namespace

TZipWriter::TZipWriter(std::string path)
    : Path(std::move(path)),
      SpoolPlace(Path),
      Spool(SpoolPlace.GetPath(), TOpenMode::CreateNew, PrivateFilePermissions) {}

bool TZipWriter::AddFile(const std::string& entryName, const std::string& filePath) {
    TFile file(filePath, TOpenMode::Read);
    const auto status = file.GetStatus();
    if (!status || !IsOpen())
        return false;

    // Entries lie end to end: after files of 100 and 50 bytes, the second has offset 100 and size
    // 50. If a third fails after 30 bytes, those stay unused and the next one starts at 180.
    const uint64_t offset = SpoolSize;
    const bool copied = file.ReadPieces([&](std::string_view piece) {
        SpoolSize += piece.size();
        // Dropping the spool makes IsOpen false, which stops this copy and refuses each later
        // AddFile.
        if (!Spool.Write(piece))
            Spool = TFile();
        return IsOpen();
    });
    if (copied)
        Entries.push_back({entryName, offset, SpoolSize - offset, *status});
    return copied;
}

bool TZipWriter::Close(std::function<bool()> cancelled) {
    TStagedFile staged(Path);
    // The order matters: the spool is closed before libzip opens it by path, and the commit comes
    // only after the archive is complete. The spool must exist until WriteArchive returns.
    const bool written = Spool.Close() && WriteArchive(staged.GetPath(), cancelled) && staged.Commit(true);
    if (written)
        RemoveFile(SpoolPlace.GetPath());
    return written;
}

bool TZipWriter::WriteArchive(const std::string& path, std::function<bool()>& cancelled) const {
    if (Entries.empty()) {
        TFile file(path, TOpenMode::CreateNew);
        return file.Write({EmptyArchive, sizeof EmptyArchive}) && file.Close();
    }

    zip_t* archive = zip_open(SystemPath(path), ZIP_CREATE | ZIP_EXCL, nullptr);
    if (!archive)
        return false;
    // libzip keeps the address of `cancelled` and calls it during zip_close, so the function must
    // live until the archive is closed or discarded. That is why it comes by reference from Close.
    if (cancelled)
        zip_register_cancel_callback_with_state(archive, AskCancelled, nullptr, &cancelled);
    const auto add = [&](const TEntry& entry) { return AddEntry(*archive, entry); };
    // zip_close does the reading and compressing, and frees the archive only on success. After a
    // failure or a cancellation the archive is still ours to discard.
    if (std::ranges::all_of(Entries, add) && zip_close(archive) == 0)
        return true;
    zip_discard(archive);
    return false;
}

bool TZipWriter::AddEntry(zip_t& archive, const TEntry& entry) const {
    // To zip_source_file, a length of 0 means the rest of the file.
    zip_source_t* source = entry.Size == 0 ? zip_source_buffer(&archive, nullptr, 0, 0)
                                           : zip_source_file(&archive, SpoolPlace.GetPath().c_str(), entry.Offset,
                                                             static_cast<int64_t>(entry.Size));
    const int64_t added = source ? zip_file_add(&archive, entry.Name.c_str(), source, ZIP_FL_ENC_GUESS) : -1;
    if (added < 0) {
        // A successful zip_file_add takes over the source; after a failure it must be freed here.
        // A null source is accepted.
        zip_source_free(source);
        return false;
    }
    const auto index = static_cast<uint64_t>(added);
    // Zip keeps the Unix mode in the upper 16 bits: a regular file with permissions 0644 gives
    // 0x81A40000.
    const uint32_t attributes = (S_IFREG | entry.Status.Permissions) << 16;
    return zip_set_file_compression(&archive, index, ZIP_CM_DEFLATE, CompressionLevel) == 0 &&
           zip_file_set_mtime(&archive, index, entry.Status.ModifiedTime, 0) == 0 &&
           zip_file_set_external_attributes(&archive, index, 0, ZIP_OPSYS_UNIX, attributes) == 0;
}

// The deleter discards instead of closing, so releasing the reader never writes to the archive.
TZipReader::TZipReader(const std::string& path) : Archive(nullptr, zip_discard) {
    // libzip would wait for the other end of a pipe.
    if (TFile(path, TOpenMode::Read).IsOpen())
        Archive.reset(zip_open(SystemPath(path), ZIP_RDONLY, nullptr));
}

std::optional<TZipEntry> TZipReader::GetEntry(int64_t index) const {
    zip_stat_t status;
    // Find passes on the -1 of a name that was not found, which must be caught before the cast
    // makes it a huge index.
    if (index < 0 || zip_stat_index(Archive.get(), static_cast<uint64_t>(index), 0, &status) != 0)
        return std::nullopt;
    return TZipEntry{status.index, status.name, status.size};
}

std::vector<TZipEntry> TZipReader::GetEntries() const {
    std::vector<TZipEntry> entries;
    const int64_t count = Archive ? zip_get_num_entries(Archive.get(), 0) : 0;
    for (int64_t index = 0; index < count; ++index) {
        // An entry that cannot be described is skipped, so a position in the result may differ
        // from the entry's Index.
        if (auto entry = GetEntry(index))
            entries.push_back(std::move(*entry));
    }
    return entries;
}

std::optional<TZipEntry> TZipReader::Find(const std::string& name) const {
    return Archive ? GetEntry(zip_name_locate(Archive.get(), name.c_str(), ZIP_FL_NOCASE)) : std::nullopt;
}

bool TZipReader::Read(const TZipEntry& entry, const TPieceSink& take) {
    const std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(
        Archive ? zip_fopen_index(Archive.get(), entry.Index, 0) : nullptr, zip_fclose);
    std::vector<char> buffer(PieceSize);
    uint64_t left = entry.Size;
    while (file) {
        // The checksum is compared by the read that finds the end.
        const int64_t count = zip_fread(file.get(), buffer.data(), buffer.size());
        // The end counts as success only when the declared size was met exactly. For size 10,
        // pieces of 6 and 4 leave 0 and succeed; an end after 9 bytes leaves 1 and fails.
        if (count <= 0)
            return count == 0 && left == 0;
        const std::string_view piece(buffer.data(), static_cast<size_t>(count));
        // The size is tested first, so `take` never sees a piece that would exceed the declared
        // size.
        if (piece.size() > left || !take(piece))
            break;
        left -= piece.size();
    }
    return false;
}

bool TZipReader::Unpack(const TZipEntry& entry, const std::string& targetPath) {
    TStagedFile staged(targetPath);
    TFile file(staged.GetPath(), TOpenMode::CreateNew);
    // Since damage may show only at the end, the file is committed after Read has returned true
    // and the file has closed without error.
    return Read(entry, [&](std::string_view piece) { return file.Write(piece); }) && file.Close() &&
           staged.Commit(true);
}

}  // namespace orvan::platform
