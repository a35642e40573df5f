#include "gui/files/file_proxy.h"

#include <algorithm>

#include "base/files/listing.h"
#include "base/text/xstream.h"
#include "engine/installation.h"
#include "gui/files/readable_file.h"
#include "gui/gui_handler.h"
#include "gui/gui_server.h"
#include "platform/process.h"

namespace orvan {
namespace {

using platform::TFile;
using platform::TFileStatus;

/// A listing reads no more names than this, so that a page cannot make the GUI walk the whole disk under its lock.
constexpr size_t MaxListedNames = 20000;
constexpr std::string_view TooLarge = "the folder is too large to be listed";

/// A large answer gives its memory back in the router; a refused one here, where its tree has gone.
void RefuseTooLarge(Json::Value& answer) {
    SetResult(answer, TGUIResult::InvalidResource, TooLarge);
    platform::ReleaseFreeMemory();
}

struct TRange {
    uint64_t Start = 0;
    uint64_t End = 0;  ///< exclusive
};

/// Nothing when the request asks for no byte of the file. The whole of an empty file is a range all the same, and so
/// answered 200 with no body rather than refused: a log that has just begun is empty, and its page shows it so.
std::optional<TRange> ReadRange(const THttpIncoming& request, uint64_t size) {
    const xstring text = xstring(request.GetHeader("Range:")).After("bytes=");
    TRange range{text.ToNumber<uint64_t>(), text.After("-").ToNumber<uint64_t>()};
    if (range.End == 0 || range.End > size || range.End < range.Start)
        range.End = size;
    return range.Start == 0 || range.Start < range.End ? std::optional(range) : std::nullopt;
}

/// A log may grow within the second of its time stamp, so a page that follows one also says how much it has.
bool IsUnchanged(const THttpIncoming& request, const TFileStatus& status) {
    xtime known;
    if (!known.ParseFormat(request.GetHeader("If-Modified-Since:"), "xxx, DD MMM YYYY hh:mm:ss GMT") ||
        known != xtime::FromUnixTime(status.ModifiedTime))
        return false;
    const auto offset = ToNumber<uint64_t>(request.GetHeader("x-kiv-file-offset:"));
    return offset == 0 || offset >= status.Size;
}

void SetLastModified(THttpOutgoingResponse& response, const TFileStatus& status) {
    if (const xtime time = xtime::FromUnixTime(status.ModifiedTime); time.IsValid())
        response.SetHeader("Last-Modified", time.Format("%a, %d %b %Y %H:%M:%S GMT"));
}

std::string_view ContentTypeOf(const TGUIServer& server, const xstring& path, bool download) {
    return download || !path.Contains(".") || path.ends_with('.') ? ContentType::Binary : server.GetMimeType(path);
}

THttpOutgoingResponse SizeAnswer(const TFileStatus& status) {
    THttpOutgoingResponse response(THttpStatus::Ok);
    response.SetHeader("Content-Length", std::to_string(status.Size));
    return response;
}

THttpOutgoingResponse BadRangeAnswer(const TFileStatus& status) {
    THttpOutgoingResponse response(THttpStatus::RangeNotSatisfiable);
    response.SetHeader("Content-Range", Concat("bytes 0-", status.Size, '/', status.Size));
    SetLastModified(response, status);
    return response;
}

THttpOutgoingResponse TransferHeader(const TFileStatus& status, TRange range, std::string_view contentType) {
    const uint64_t length = range.End - range.Start;
    const bool partial = length != status.Size;
    THttpOutgoingResponse response(partial ? THttpStatus::PartialContent : THttpStatus::Ok, {}, contentType);
    if (partial) {
        response.SetContentRange(static_cast<int64_t>(range.Start), static_cast<int64_t>(range.End),
                                 static_cast<int64_t>(status.Size));
    }
    response.SetHeader("Content-Length", std::to_string(length));
    SetLastModified(response, status);
    return response;
}

/// The answer to a request that needs no byte of the file.
std::optional<THttpOutgoingResponse> AnswerFromStatus(const THttpIncoming& request, const std::string& path,
                                                      const std::optional<TFileStatus>& status) {
    if (!status)
        return THttpOutgoingResponse(THttpStatus::NotFound, Concat("not found '", path, "'"), ContentType::PlainText);
    if (IsSecretFile(*status))
        return THttpOutgoingResponse(THttpStatus::Forbidden);
    if (!status->IsFile)
        return THttpOutgoingResponse(THttpStatus::ServiceUnavailable);
    if (request.GetMethod() == THttpMethod::Head)
        return SizeAnswer(*status);
    if (IsUnchanged(request, *status))
        return THttpOutgoingResponse(THttpStatus::NotModified);
    return std::nullopt;
}

/// Which of the files that SQLite locks the path leads to: 0 the database, 1 its shared memory.
std::optional<size_t> FindLockedBySQLite(const std::string& path) {
    if (platform::IsSameFile(path, GetDatabasePath()))
        return 0;
    if (platform::IsSameFile(path, GetDatabasePath() + "-shm"))
        return 1;
    return std::nullopt;
}

}  // namespace

void TFileProxy::ProxyGetFile(TGUIRawCall& call) {
    const std::string& query = call.Request.GetQuery();
    const xstring path = GetQueryValue(query, "f");
    if (!MayReach(Gui, call.Session, path)) {
        call.Response = THttpOutgoingResponse(THttpStatus::Forbidden);
        return;
    }
    const auto status = platform::GetFileStatus(path);

    if (auto answer = AnswerFromStatus(call.Request, path, status)) {
        call.Response = std::move(*answer);
    } else if (const auto range = ReadRange(call.Request, status->Size); !range) {
        call.Response = BadRangeAnswer(*status);
    } else if (auto file = Open(path, status->Identity)) {
        const bool download = GetQueryValue(query, "dl").ToNumber<int>() != 0;
        call.Response = TransferHeader(*status, *range, ContentTypeOf(Gui.Server, path, download));
        SendFile(call, std::move(file), range->Start, range->End);
    } else {
        call.Response = THttpOutgoingResponse(THttpStatus::ServiceUnavailable);
    }
}

std::shared_ptr<const TFile> TFileProxy::Open(const std::string& path, platform::TFileIdentity identity) {
    const auto isWanted = [&](const std::shared_ptr<const TFile>& file) {
        const auto status = file->GetStatus();
        return status && status->Identity == identity;
    };
    if (const auto kept = std::ranges::find_if(DatabaseFiles, [&](const auto& file) { return file && isWanted(file); });
        kept != DatabaseFiles.end())
        return *kept;

    // By now the path may lead to another file than was checked: "/proc/self/fd/9" is "access.json" during a login.
    auto file = std::make_shared<const TFile>(path, platform::TOpenMode::Read);
    if (!isWanted(file))
        return nullptr;
    // One that a restore has replaced is no longer SQLite's, and may go once its last download has ended.
    if (const auto kind = FindLockedBySQLite(path))
        DatabaseFiles[*kind] = file;
    return file;
}

void TFileProxy::SendFile(TGUIRawCall& call, std::shared_ptr<const TFile> file, uint64_t start, uint64_t end) {
    auto nextPiece = [file = std::move(file), offset = start, end]() mutable -> std::optional<std::string> {
        if (offset == end)
            return std::string();
        auto piece = file->ReadAt(offset, std::min<uint64_t>(end - offset, platform::PieceSize));
        // A file that has shrunk ends the connection, so that the browser sees the short body.
        if (!piece || piece->empty())
            return std::nullopt;
        offset += piece->size();
        return piece;
    };
    Gui.Server.GetWebServer().WriteStream(call.Socket, call.Response.Get(), std::move(nextPiece),
                                          call.Request.IsConnectionClose() ? TAfterSend::Close : TAfterSend::KeepOpen);
    call.Response.Clear();
}

void TFileProxy::ProxyGetFolder(TGUICall& call) {
    const std::string& query = call.Request->GetQuery();
    const xstring folder = GetQueryValue(query, "f");
    const xstring pattern = GetQueryValue(query, "m");
    if (!MayReach(Gui, call.Session, folder))
        return SetResult(call.Json, TGUIResult::InvalidResource);
    TTreeLimit limit{.Entries = MaxListedNames};
    auto tree = IsValidPattern(pattern) ? DirectoryTreeJson(folder, 0, true, pattern, TMatchCase::Ignore, &limit)
                                        : std::nullopt;
    if (!tree)
        return limit.Exceeded ? RefuseTooLarge(call.Json) : SetResult(call.Json, TGUIResult::InvalidResource);
    // The page shows a folder without "children" as an empty one.
    if ((*tree)["children"].empty())
        tree->removeMember("children");
    call.Json["data"].append(std::move(*tree));
    call.Json["success"] = true;
}

void TFileProxy::ProxyGetLocalPath(TGUICall& call) {
    // The page asks for one level at a time. A folder is listed only when its own content can be.
    constexpr int Depth = 2;

    const xstring node = GetQueryValue(call.Request->GetQuery(), "node");
    TTreeLimit limit{.Entries = MaxListedNames};
    if (node.empty()) {
        call.Json["data"] = ListDrivesJson();
    } else if (!MayReach(Gui, call.Session, node)) {
        return SetResult(call.Json, TGUIResult::InvalidResource);
    } else if (auto tree = DirectoryTreeJson(node, Depth, false, {}, TMatchCase::Exact, &limit)) {
        // A folder without sub-folders gives an empty list: the chooser shows it as one that has none.
        call.Json["data"] = std::move((*tree)["children"]);
    } else {
        return limit.Exceeded ? RefuseTooLarge(call.Json) : SetResult(call.Json, TGUIResult::InvalidResource);
    }
    call.Json["success"] = true;
}

}  // namespace orvan
