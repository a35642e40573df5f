#include "gui/call.h"

#include <algorithm>

#include "base/json/json.h"
#include "base/text/xstream.h"
#include "net/http/http_incoming.h"
#include "platform/terminal.h"

namespace orvan {
namespace {

struct TResultNote {
    TGUIResult Result;
    const char* Note;  ///< Null for a result that reads as an empty table.
};

constexpr TResultNote ResultNotes[] = {
    {TGUIResult::InvalidSession, "Invalid session."},
    {TGUIResult::InvalidData, "Invalid data."},
    {TGUIResult::InvalidResource, "Invalid resource."},
    {TGUIResult::Busy, "Interface busy."},
    {TGUIResult::NotSupported, "Not supported."},
    {TGUIResult::InternalError, "Internal error."},
    {TGUIResult::XmppNotConnected, "Xmpp not connected."},
    {TGUIResult::LongRunningTask, "Long running task."},
    {TGUIResult::DbEmpty, nullptr},
    {TGUIResult::DbNotRegistered, nullptr},
    {TGUIResult::DbNotAllowed, nullptr},
    {TGUIResult::DbFailed, "Database operation failed."},
    {TGUIResult::DbNotRouted, "Database operation not routed."},
    {TGUIResult::DbPreprocessorFailed, "Database pre-processor failed."},
};

void RemoveSecrets(Json::Value& value) {
    if (value.isObject()) {
        for (const char* name : {"s", "t", "pwd"})
            value.removeMember(name);
    }
    for (Json::Value& member : value)
        RemoveSecrets(member);
}

}  // namespace

void SetResult(Json::Value& answer, TGUIResult result, std::string_view hint) {
    answer["success"] = result == TGUIResult::DbEmpty;
    answer["event"] = static_cast<int>(result);
    if (!hint.empty())
        answer["hint"] = std::string(hint);

    const auto* known = std::ranges::find(ResultNotes, result, &TResultNote::Result);
    if (known == std::end(ResultNotes)) {
        platform::PrintErrorLine("unspecified event");
        answer["event"] = -1;
        answer["note"] = "Unspecified error.";
    } else if (known->Note) {
        answer["note"] = known->Note;
    } else {
        answer["data"] = Json::arrayValue;
        answer["total"] = 0;
    }
}

Json::Value MakeResult(TGUIResult result, std::string_view hint) {
    Json::Value answer;
    SetResult(answer, result, hint);
    return answer;
}

Json::Value MakeSuccess() {
    Json::Value answer;
    answer["success"] = true;
    return answer;
}

std::optional<Json::Value> GetJson(const THttpIncoming& request) {
    auto value = ParseJsonObject(request.GetRawBody());
    if (!value)
        ReportBadJson("GetJson", request.GetRawBody());
    return value;
}

std::optional<Json::Value> GetJson(std::string_view text) {
    auto value = ParseJson(xstring(text).ReplaceAll("'", "\""));
    if (!value)
        ReportBadJson("GetJson", text);
    return value;
}

xstring GetQueryValue(std::string_view query, std::string_view name) {
    const xstring key = Concat(name, '=');
    for (const xstring& piece : xstring(query).Split("&")) {
        if (piece.starts_with(key))
            return piece.Mid(key.size());
    }
    return {};
}

bool RunGuarded(std::string_view path, const std::function<void()>& work) {
    try {
        work();
        return true;
    } catch (const std::exception& failure) {
        platform::PrintErrorLine(Concat("exception: GUI routing: ", path, "\n> ", failure.what()));
    } catch (...) {
        platform::PrintErrorLine(Concat("exception: GUI routing: ", path));
    }
    return false;
}

std::string WithoutSecrets(Json::Value message) {
    RemoveSecrets(message);
    return CompactJson(message);
}

void ReportBadJson(std::string_view operation, std::string_view text) {
    platform::PrintErrorLine(Concat(operation, " json parser failed -> ", text.size(), " bytes"));
}

}  // namespace orvan
