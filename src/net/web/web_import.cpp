#include "net/web/web_import.h"

#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <map>

#include "base/files/files.h"
#include "base/files/listing.h"
#include "base/hash/murmur.h"
#include "net/web/mime_type.h"
#include "platform/terminal.h"
#include "sql/connection.h"
#include "sql/transaction.h"

namespace orvan {
namespace {

constexpr std::string_view PackedExtensions[] = {"zip", "7z", "gz", "tar", "arj", "raw"};
constexpr size_t MinCompressedSize = 64;
constexpr int CompressionLevel = 5;
constexpr int GzipWindowBits = 31;
constexpr int MemoryLevel = 8;

/// The gzip form, when it saves at least a tenth.
std::optional<std::string> Compress(std::string_view content) {
    z_stream stream{};
    if (content.size() < MinCompressedSize ||
        deflateInit2(&stream, CompressionLevel, Z_DEFLATED, GzipWindowBits, MemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    std::string packed(content.size(), '\0');
    stream.next_in = reinterpret_cast<const Bytef*>(content.data());
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_in = stream.avail_out = static_cast<uInt>(content.size());
    const bool finished = deflate(&stream, Z_FINISH) == Z_STREAM_END;
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    if (!finished || packed.size() * 10 > content.size() * 9)
        return std::nullopt;
    return packed;
}

bool IsPacked(std::string_view name) {
    return std::ranges::count(PackedExtensions, ExtensionOf(name)) != 0;
}

/// `folder` is the path within the tree, with a "/" at both ends. A version-control folder ("git/" after any character,
/// as the pattern ".git/" reads) is looked for there and not in the whole path: a tree that lies below such a name, as
/// "/srv/legit/web/" does, would otherwise be left out whole.
bool IsLeftOut(const xstring& name, const xstring& folder) {
    return name == "Thumbs.db" || name.starts_with('!') || name.starts_with('.') || name.starts_with("org.eclipse") ||
           name.Contains(".svg") || name.Contains(".ttf") || folder.Contains("git/");
}

/// Brings the table in step with a directory, inside the caller's transaction.
class TImport {
public:
    TImport(SQLite::TSQLBaseConnection& store, std::map<uint32_t, uint32_t> stored)
        : Store(store), Unmatched(std::move(stored)) {}

    /// False when the file could not be stored; its earlier row stays then.
    bool InsertFile(const TFileEntry& entry, const std::string& urlDirectory) {
        const auto content = ReadFileToBuffer(entry.GetPath());
        if (!content)
            return true;
        const std::string url = urlDirectory + entry.Name;
        const uint32_t hash = MurmurHash3_x86_32(url);
        const uint32_t stamp = MurmurHash3_x86_32(*content);
        if (const auto stored = Unmatched.extract(hash); stored && stored.mapped() == stamp)
            return true;

        const auto packed = IsPacked(entry.Name) ? std::nullopt : Compress(*content);
        SQLite::TSQLTransaction attempt(Store);
        Store.Execute(
            "INSERT INTO 'filesystem' (hash,name,path,size,crc,flags,mtime,accessed,data) VALUES(?,?,?,?,?,?,?,0,?)",
            hash, entry.Name, urlDirectory, content->size(), std::to_string(stamp), packed ? StoredAsGzip : 0,
            entry.Status.ModifiedTime, SQLite::TBlob{packed.value_or(*content)});
        if (attempt.Commit())
            return true;
        platform::PrintErrorLine("db insert failed: " + url);
        return false;
    }

    void DeleteUnmatched() {
        for (const auto& [hash, stamp] : Unmatched)
            Store.Execute("DELETE FROM 'filesystem' WHERE hash=?", hash);
    }

private:
    SQLite::TSQLBaseConnection& Store;
    std::map<uint32_t, uint32_t> Unmatched;  ///< The stamps of the stored files not yet met, by the hash of their URL.
};

}  // namespace

SQLite::TRead<std::map<uint32_t, uint32_t>> ReadWebStamps(const SQLite::TSQLBaseConnection& store) {
    return store.Read("SELECT hash,crc FROM 'filesystem'").Then([](SQLite::TSQLResult rows) {
        std::map<uint32_t, uint32_t> stamps;
        for (const SQLite::TSQLRow& row : rows)
            stamps[row.UInt("hash")] = row.UInt("crc");
        return stamps;
    });
}

bool ImportWebFiles(SQLite::TSQLBaseConnection& store, const std::string& directory, const std::string& urlPrefix,
                    bool clear) {
    const xstring root = NormalizeDirectoryPath(directory);
    const auto entries = root.empty() ? std::nullopt : ListDirectory(root, true);
    if (!entries || entries->empty())
        return false;
    const std::string prefix = NormalizeDirectoryPath(urlPrefix).TrimRight('/');

    SQLite::TSQLTransaction transaction(store);
    if (clear)
        store.DeleteAll("filesystem");
    // Every stored file would be taken for one that the directory no longer holds, or written again.
    auto stored = ReadWebStamps(store);
    if (!stored) {
        platform::PrintErrorLine("db read failed: " + stored.Status().Error);
        return false;
    }
    TImport files(store, *std::move(stored));
    bool complete = true;
    for (const TFileEntry& entry : *entries) {
        const xstring folder = entry.Directory.substr(root.size() - 1);
        if (entry.Status.IsFile && !IsLeftOut(entry.Name, folder))
            complete &= files.InsertFile(entry, prefix + folder);
    }
    files.DeleteUnmatched();
    return transaction.Commit() && complete;
}

}  // namespace orvan
