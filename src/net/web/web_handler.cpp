/*
 * Answers web requests from rows of an SQLite table that are found by the 32-bit hash of their URL
 * path. Opening the store and importing a directory both reload an in-memory map of content
 * hashes, which lets a repeated request be answered with 304 without reading the row. A request
 * goes to the hook first, then through the method check and that map, and only then to the
 * database. The store's lock guards the map and the read-only flag, and is not held while the hook
 * runs.
 */
#include "net/web/web_handler.h"

#include "base/hash/murmur.h"
#include "base/text/numbers.h"
#include "net/web/mime_type.h"
#include "net/web/web_import.h"
#include "platform/terminal.h"

namespace orvan {
namespace {

using TType = SQLite::TSQLColumnDef::TType;
using enum SQLite::TSQLColumnDef::TOption;

constexpr std::string_view FileTable = "filesystem";
// The import inserts a changed file without deleting its old row, and relies on the replacing key
// for that.
constexpr SQLite::TSQLColumnDef FileColumns[] = {
    {"hash", TType::PrimaryKey, ReplaceOnConflict},
    {"name", TType::Text, NotNull},
    {"path", TType::Text},
    {"size", TType::Integer},
    {"crc", TType::Text},
    {"flags", TType::Integer},
    {"mtime", TType::Integer},
    {"accessed", TType::Integer, NotNull},
    {"data", TType::Blob},
};

// Stamps are unsigned 32-bit values compared as 64-bit ones, so -1 equals none of them, not even
// 4294967295.
constexpr int64_t NoStamp = -1;

// Flags of 2 give gzip, 4 deflate and 0 none; with both bits set, deflate wins.
TContentEncoding EncodingOf(uint32_t flags) {
    if (flags & StoredAsDeflate)
        return TContentEncoding::Deflate;
    return flags & StoredAsGzip ? TContentEncoding::Gzip : TContentEncoding::None;
}

}  // namespace

bool TSQLWebHandler::Open(const std::string& path, bool readOnly) {
    const auto lock = Store.Lock();
    if (Store.Open(path, readOnly) != 0)
        return false;
    ReadOnly = readOnly;
    const SQLite::TRead<bool> present = Store.HasTable(FileTable);
    // A failed lookup ends the opening too, so that a table is created only when it is known to be
    // missing.
    if (!present || (!*present && (readOnly || !Store.CreateTable(FileTable, FileColumns)))) {
        // Takes the store's lock a second time in this thread, so that lock has to be recursive.
        Close();
        return false;
    }
    // The pages can always be packed again from their folder, so a level that does not read back decides nothing.
    if (!readOnly)
        static_cast<void>(Store.SetSynchronous(SQLite::TSynchronous::Normal));
    LoadStamps();
    return true;
}

void TSQLWebHandler::Close() {
    const auto lock = Store.Lock();
    Store.Close();
    // Stamps left behind could answer 304 for files of a store opened later.
    Stamps.clear();
}

bool TSQLWebHandler::IsReadOnly() const {
    const auto lock = Store.Lock();
    return ReadOnly;
}

bool TSQLWebHandler::ImportDirectory(const std::string& directory, const std::string& urlPrefix, bool clear) {
    const auto lock = Store.Lock();
    if (!IsOpen() || ReadOnly)
        return false;
    const bool imported = ImportWebFiles(Store, directory, urlPrefix, clear);
    // Needed after a failed import as well: when single files could not be stored, the others are
    // still committed and have new stamps.
    LoadStamps();
    return imported;
}

void TSQLWebHandler::ServeFile(const THttpIncoming& request, THttpOutgoingResponse& response, TSocket socket) {
    if (!IsOpen())
        return;
    std::string path = request.GetUrl();
    // `path` is a copy that the hook may rewrite, so it is hashed only afterwards. The hook also
    // comes before the method check, which lets it answer a POST.
    if (OnHttpRequest(request, path, request.GetQuery(), response, socket)) {
        // An empty response means that the hook answers by itself or later; a header must not be
        // added to it.
        if (!response.IsEmpty())
            response.SetHeader("Cache-Control", "private, no-store, must-revalidate, no-cache");
        return;
    }

    const THttpMethod method = request.GetMethod();
    if (method != THttpMethod::Get && method != THttpMethod::Head)
        response = THttpOutgoingResponse(THttpStatus::NotImplemented, {}, ContentType::PlainText);
    else if (!IsModified(MurmurHash3_x86_32(path), ToNumber(request.GetHeader("If-None-Match:"), NoStamp)))
        response = THttpOutgoingResponse(THttpStatus::NotModified);
    else if (auto file = LoadFile(path, method == THttpMethod::Head); !file) {
        platform::PrintErrorLine("database read failed: " + path + ": " + file.Status().Error);
        response = THttpOutgoingResponse(THttpStatus::InternalServerError, {}, ContentType::PlainText);
    } else if (*file)
        response = **std::move(file);
    else
        platform::PrintErrorLine("database not found: " + std::to_string(static_cast<int>(method)) + " " + path);
}

/// Without the stamps every file counts as changed, and is sent whole.
void TSQLWebHandler::LoadStamps() {
    // Callers hold the store's lock, as the map is replaced here.
    auto stamps = ReadWebStamps(Store);
    if (!stamps)
        platform::PrintErrorLine("database read failed: the stamps of the files: " + stamps.Status().Error);
    Stamps = stamps ? *std::move(stamps) : std::map<uint32_t, uint32_t>();
}

bool TSQLWebHandler::IsModified(uint32_t pathHash, int64_t knownStamp) const {
    const auto lock = Store.Lock();
    const auto found = Stamps.find(pathHash);
    return found == Stamps.end() || found->second != knownStamp;
}

SQLite::TRead<bool> TSQLWebHandler::HoldsFile(const std::string& path) const {
    // SQLite computes the length, so the content itself is not handed over.
    return Store.Read("SELECT length(data) FROM 'filesystem' WHERE hash=?", MurmurHash3_x86_32(path))
        .Then([](SQLite::TSQLResult rows) { return rows.First().Int(0) > 0; });
}

SQLite::TRead<std::optional<THttpOutgoingResponse>> TSQLWebHandler::LoadFile(const std::string& path,
                                                                             bool headOnly) const {
    const SQLite::TSQLRead rows =
        Store.Read("SELECT flags,crc,data FROM 'filesystem' WHERE hash=?", MurmurHash3_x86_32(path));
    if (!rows)
        return rows.Failure();
    const SQLite::TSQLRow file = rows->First();
    const std::string_view data = file.Field("data").value_or("");
    // A row without content counts as no file, in line with `HoldsFile`.
    if (data.empty())
        return std::optional<THttpOutgoingResponse>();

    // Without a dot, `MimeTypeOf` would take the whole path for an extension and report it as
    // unknown.
    const std::string_view type = path.find('.') == path.npos ? std::string_view() : MimeTypeOf(path);
    THttpOutgoingResponse response(THttpStatus::Ok, std::string(headOnly ? "" : data), type,
                                   EncodingOf(file.UInt("flags")));
    // Counts the bytes as stored, after any compression, and for HEAD too: a file stored in 5000
    // bytes announces 5000 with an empty body.
    response.SetHeader("Content-Length", std::to_string(data.size()));
    // A plain decimal number, the form in which `ServeFile` reads it back from "If-None-Match".
    response.SetHeader("ETag", std::to_string(file.UInt("crc")));
    return std::optional(std::move(response));
}

}  // namespace orvan
