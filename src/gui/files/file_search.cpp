#include "gui/files/file_search.h"

#include <algorithm>

#include "base/files/files.h"
#include "base/files/listing.h"
#include "base/json/json.h"
#include "gui/call.h"
#include "gui/files/archive_cache.h"
#include "gui/files/readable_file.h"
#include "gui/files/text_search.h"
#include "net/web/mime_type.h"
#include "platform/zip.h"

namespace orvan {
namespace {

using TCancelled = std::function<bool()>;

constexpr auto SearchTimeLimit = 180s;
constexpr size_t MaxZipTextLength = 65536;
/// An answer is built in memory, at some hundred bytes a hit, and a short text is found in every line of every log.
constexpr size_t MaxHits = 250'000;
constexpr const char* TooManyHits = "too many hits";
constexpr const char* TooLarge = "file too large";
constexpr const char* UnzipFailed = "unzip failed";
/// The files of an expanded gzip archive that are searched.
constexpr std::string_view ExpandedLogs = ".log|postings.*.txt|roombook.*.txt";

/// A folder without a matching name gives no listing either; this tells it from one that cannot be read.
bool IsReadableFolder(const std::string& path) {
    return platform::ReadDirectory(path).has_value();
}

/// False when the file cannot be read to its end.
bool SearchLines(const std::string& path, TLineSearch search, const TCancelled& cancelled) {
    const bool read = platform::TFile(path, platform::TOpenMode::Read).ReadPieces([&](std::string_view piece) {
        search.Feed(piece);
        return !cancelled();
    });
    search.Finish();
    return read;
}

/// The search of one file or archive.
class TFileSearch {
public:
    /// `hits` is counted up.
    TFileSearch(const std::string& text, const TCancelled& cancelled, size_t& hits)
        : Text(text), Cancelled(cancelled), Hits(hits) {}

    /// The file's record.
    Json::Value Run(const TFileEntry& file) {
        const bool processed = Search(file);
        Record["file"] = file.GetPath();
        Record["processed"] = processed;
        return std::move(Record);
    }

    uint64_t GetSearchedSize() const { return SearchedSize; }

private:
    // These say whether the file counts as processed.

    bool Search(const TFileEntry& file) {
        const std::string path = file.GetPath();
        const std::string extension = file.Name.Contains(".") ? ExtensionOf(file.Name) : "";
        if (extension == "zip")
            return IsReadableFile(path) && SearchZipFile(path);
        if (extension == "gz")
            return IsReadableFile(path) && SearchGzFile(path);
        return (extension == "txt" || extension == "log") && IsReadableFile(path) && SearchTextFile(file);
    }

    bool SearchTextFile(const TFileEntry& file) {
        if (file.Status.Size >= SearchSizeLimit)
            return Fail(TooLarge);
        SearchedSize += file.Status.Size;
        const auto hit = [this](uint64_t number, std::string_view /*line*/) {
            Record["lineOffset"] = true;
            AddMatch(number);
        };
        return SearchLines(file.GetPath(), {Text, hit}, Cancelled);
    }

    bool SearchZipFile(const std::string& path) {
        if (Text.empty() || Text.size() > MaxZipTextLength)
            return false;
        platform::TZipReader archive(path);
        if (!archive.IsOpen())
            return Fail(UnzipFailed);
        const auto log = archive.Find(GetMainLogEntryName());
        if (!log)
            return true;
        if (log->Size >= SearchSizeLimit) {
            Record["error"] = TooLarge;
            return true;
        }

        SearchedSize += log->Size;
        TOffsetSearch search(Text, [&](uint64_t offset) {
            Record["uc_size"] = log->Size;
            Record["byteOffset"] = true;
            AddMatch(offset);
        });
        const auto feed = [&](std::string_view piece) {
            search.Feed(piece);
            return !Cancelled();
        };
        return archive.Read(*log, feed) || Fail(UnzipFailed);
    }

    bool SearchGzFile(const std::string& path) {
        const xstring name = GetGunzippedName(path);
        const bool isTar = name == "log.tar";
        if (!isTar && !name.Contains(".txt"))
            return true;

        const auto folder = ExpandArchive(path, isTar ? TArchiveKind::GzipTar : TArchiveKind::GzipText);
        const auto files = folder ? ListDirectory(*folder, true, ExpandedLogs, TMatchCase::Ignore) : std::nullopt;
        if (!files && !(folder && IsReadableFolder(*folder)))
            return Fail(UnzipFailed);
        return std::ranges::all_of(files.value_or(std::vector<TFileEntry>()),
                                   [this](const TFileEntry& file) { return SearchTextFile(file); });
    }

    void AddMatch(uint64_t place) {
        Record["match"].append(place);
        ++Hits;
    }

    bool Fail(const char* error) {
        Record["error"] = error;
        return false;
    }

    const std::string& Text;
    const TCancelled& Cancelled;
    size_t& Hits;
    Json::Value Record;
    uint64_t SearchedSize = 0;
};

/// The text file that stands for a log or an archive, and may not exist. Nothing when a zip archive's log cannot be
/// unpacked. A gzip file that cannot be expanded, or holds no tar, leaves nothing to read, as one without the log.
std::optional<std::string> FindHitsFile(const xstring& path) {
    const std::string extension = ExtensionOf(path);
    if (extension == "log")
        return path;
    if (extension != "zip" && extension != "gz")
        return std::string();

    const TArchiveKind kind = extension == "zip"                      ? TArchiveKind::Zip
                              : GetFileName(path).Contains(".txt.gz") ? TArchiveKind::GzipText
                                                                      : TArchiveKind::GzipTar;
    const auto folder = ExpandArchive(path, kind);
    if (!folder)
        return kind == TArchiveKind::Zip ? std::nullopt : std::optional<std::string>(std::in_place);
    return *folder + (kind == TArchiveKind::GzipText ? GetGunzippedName(path) : GetMainLogEntryName());
}

Json::Value Succeed(Json::Value answer, const std::string& text, const xtime& start) {
    answer["success"] = true;
    answer["pattern"] = text;
    answer["rt"] = start.DurationText();
    return answer;
}

}  // namespace

Json::Value SearchFiles(const TSearchRequest& request, const TCancelled& cancelled) {
    const xtime start = xtime::Now();
    const auto deadline = platform::TClock::now() + SearchTimeLimit;
    const auto entries = IsValidPattern(request.NamePattern)
                             ? ListDirectory(request.Folder, true, request.NamePattern, TMatchCase::Ignore)
                             : std::nullopt;
    if (!entries && (!IsValidPattern(request.NamePattern) || !IsReadableFolder(request.Folder)))
        return MakeResult(TGUIResult::InvalidResource);

    Json::Value answer;
    uint64_t totalSize = 0;
    size_t hits = 0;
    const TCancelled givenUp = [&] { return cancelled() || hits > MaxHits; };
    for (const TFileEntry& entry : entries.value_or(std::vector<TFileEntry>())) {
        if (cancelled() || platform::TClock::now() > deadline)
            return MakeResult(TGUIResult::LongRunningTask);
        if (entry.Status.IsDirectory)
            continue;
        TFileSearch search(request.Text, givenUp, hits);
        answer["files"].append(search.Run(entry));
        totalSize += search.GetSearchedSize();
        if (hits > MaxHits)
            return MakeResult(TGUIResult::LongRunningTask, TooManyHits);
    }
    answer["totalSize"] = std::to_string(totalSize);
    return Succeed(std::move(answer), request.Text, start);
}

Json::Value SearchHits(const std::string& path, const std::string& text) {
    const xtime start = xtime::Now();
    if (!IsReadableFile(path))
        return MakeResult(TGUIResult::InvalidResource);
    const auto file = FindHitsFile(path);
    if (!file)
        return MakeResult(TGUIResult::InternalError, UnzipFailed);
    const auto status = platform::GetFileStatus(*file);
    if (!status)
        return MakeResult(TGUIResult::InvalidResource);
    if (status->Size >= SearchSizeLimit)
        return MakeResult(TGUIResult::InvalidResource, TooLarge);

    Json::Value record;
    const auto hit = [&](uint64_t number, std::string_view line) {
        record["match"].append(number);
        Json::Value& row = record["data"].append(Json::objectValue);
        row["line"] = number;
        row["data"] = std::string(line);
    };
    const auto tooMany = [&] { return JsonMember(record, "match").size() > MaxHits; };
    if (!SearchLines(*file, {text, hit}, tooMany))
        return tooMany() ? MakeResult(TGUIResult::LongRunningTask, TooManyHits) : MakeResult(TGUIResult::InternalError);

    Json::Value answer;
    answer["totalSize"] = status->Size;
    if (!record.isNull()) {
        answer["uc_size"] = status->Size;
        record["file"] = path;
        record["processed"] = true;
    }
    answer["files"].append(std::move(record));
    return Succeed(std::move(answer), text, start);
}

}  // namespace orvan
