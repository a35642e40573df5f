#include "gui/tables/table_editor.h"

#include "base/json/json.h"
#include "base/text/xstream.h"
#include "base/xml/xxml.h"
#include "console/admin_context.h"
#include "db/sql_base.h"
#include "db/table_checks.h"
#include "engine/dispatch/dispatcher.h"
#include "gui/gui_handler.h"
#include "net/http/http_incoming.h"
#include "net/http/http_outgoing.h"
#include "platform/terminal.h"

namespace orvan {
namespace {

/// Rewrites the rows of the error table as the page's messages, followed by those that wait to be stored, which have
/// negative ids. A list that is too long for a page is a failure.
void ShapeErrorList(Json::Value& answer, const std::vector<TWaitingErrorRow>& waiting) {
    constexpr size_t MaxRows = 1000;
    constexpr size_t MaxBytes = 65000;
    Json::Value rows = std::exchange(answer["data"], Json::arrayValue);
    int id = 0;
    for (const TWaitingErrorRow& row : waiting) {
        Json::Value& stored = rows.append(Json::objectValue);
        stored["rowid"] = --id;
        stored["Message"] = row.Text;
        stored["TimeStamp"] = row.Time.Format("%Y-%m-%d %H:%M:%S");
        stored["Level"] = row.Level;
    }
    if (rows.size() > MaxRows || CompactJson(rows).size() > MaxBytes) {
        answer["success"] = false;
        return;
    }
    for (const Json::Value& row : rows) {
        Json::Value& message = answer["data"].append(Json::objectValue);
        message["type"] = "kiv-message";
        message["id"] = row["rowid"];
        message["attributes"]["text"] = row["Message"];
        message["attributes"]["time"] = row["TimeStamp"];
        message["attributes"]["level"] = row["Level"];
    }
}

/// The name as the result spells it; empty when it has no such column.
std::string FindResultColumn(const SQLite::TSQLResult& result, std::string_view name) {
    for (size_t column = 0; column < result.ColumnCount(); ++column) {
        if (EqualsIgnoreCase(result.ColumnName(column), name))
            return result.ColumnName(column);
    }
    return {};
}

/// Turns "Outlet DESC,Client" into SQL. Nothing unless each term is a column of the resource, with or without a
/// direction; a failure when the columns cannot be read.
SQLite::TRead<std::optional<std::string>> BuildOrderBy(const TSQLBase& database, const TDbResource& resource,
                                                       xstring sort) {
    // Nor does a missing table keep its empty sheet from being exported.
    if (sort.empty())
        return std::optional<std::string>(std::string());
    const std::string source =
        resource.Query.empty() ? SQLite::QuoteName(resource.GetTable()) : Concat("(", resource.Query, ")");
    const SQLite::TSQLRead read = database.Read(Concat("SELECT * FROM ", source, " LIMIT 0"));
    if (!read)
        return read.Failure();
    const SQLite::TSQLResult& columns = *read;

    std::vector<xstring> terms;
    for (const xstring& term :
         sort.ToUpper().ReplaceAll("%2C", ",").ReplaceAll("%20", " ").ReplaceAll("+", " ").Split(",")) {
        const std::vector<xstring> words = term.Split(" ");
        const std::string column = words.empty() ? std::string() : FindResultColumn(columns, words[0]);
        const bool descending = words.size() == 2 && words[1] == "DESC";
        const bool ascending = words.size() == 1 || (words.size() == 2 && words[1] == "ASC");
        if (column.empty() || !(ascending || descending))
            return std::optional<std::string>();
        terms.push_back(Concat(SQLite::QuoteName(column), descending ? " DESC" : ""));
    }
    return std::optional<std::string>(Join(terms, ","));
}

THttpOutgoingResponse Export(const TSQLBase& database, const THttpIncoming& request) {
    const auto failure = [](THttpStatus status) {
        return THttpOutgoingResponse(status, {}, "text/plain; charset=us-ascii");
    };
    const TDbResource* resource = FindDbResource(ParseDbPath(request.GetUrl(), "api/v1/export/").Key);
    if (!resource)
        return failure(THttpStatus::NotFound);
    if (!database.IsOpen())
        return failure(THttpStatus::InternalServerError);
    const auto orderBy = BuildOrderBy(database, *resource, GetQueryValue(request.GetQuery(), "sort"));
    if (!orderBy)
        return failure(THttpStatus::InternalServerError);
    if (!*orderBy)
        return failure(THttpStatus::BadRequest);

    XXML document;
    if (!database.ExportSpreadsheet(resource->GetTable(), document, **orderBy, resource->Query))
        return failure(THttpStatus::InternalServerError);
    return THttpOutgoingResponse(THttpStatus::Ok, document.Str(), "application/msexcel");
}

std::string GetWarningType(const TDbResource& resource) {
    return "warn-" + xstring(resource.Key).ReplaceAll(".", "-");
}

/// The value of "check": the warnings, or true when there are none.
Json::Value ToVerdict(Json::Value warnings) {
    return warnings.empty() ? Json::Value(true) : std::move(warnings);
}

}  // namespace

TDbPath TTableEditor::GetPath(const TGUICall& call) {
    return ParseDbPath(call.Request ? call.Request->GetUrl() : JsonString(call.Json, "path").value_or(""));
}

const TDbResource* TTableEditor::Admit(TGUICall& call, std::string_view key, TDbAccess access) {
    const TDbResource* resource = FindDbResource(key);
    if (resource && resource->Access >= access)
        return resource;
    platform::PrintErrorLine(Concat("db: ", key, resource ? " is not allowed (write)" : " is not registered"));
    SetResult(call.Json, resource ? TGUIResult::DbNotAllowed : TGUIResult::DbNotRegistered);
    return nullptr;
}

void TTableEditor::PrepareDbTable(const TDbResource& resource) {
    if (resource.Prepare)
        Gui.Instance.TriggerFunction(*resource.Prepare);
}

void TTableEditor::GetDb(TGUICall& call) {
    const TDbResource* resource = Admit(call, GetPath(call).Key, TDbAccess::Read);
    if (!resource)
        return;
    const TSQLBase& database = Gui.Instance.GetDatabase();
    if (!TableInfo)
        TableInfo.emplace(database);
    PrepareDbTable(*resource);

    const std::string_view table = resource->GetTable();
    if (table == OrdersView) {
        const SQLite::TRead<bool> present = TableInfo->CreateTableInfo(table);
        if (present && !*present)
            return SetResult(call.Json, TGUIResult::DbEmpty);
    }

    Json::Value& answer = call.Json;
    answer["data"] = Json::arrayValue;
    const bool read = database.GetTablePage(table, answer, &*TableInfo,
                                            {.ArrayName = "data", .Select = std::string(resource->Query)});
    // The problems that the database could not store wait, and are listed even when it cannot be read; without any,
    // an empty list would say that there are none.
    if (!read && (table != ErrorTable || Gui.Instance.GetWaitingErrorRows().empty())) {
        platform::PrintErrorLine(Concat("db: ", table, " does not exist"));
        return SetResult(answer, TGUIResult::DbNotAllowed);
    }
    if (!read)
        answer["data"] = Json::arrayValue;
    answer["success"] = true;
    if (table == OrdersView && answer["data"].empty())
        answer["last"] = Gui.Instance.GetDispatcher().GetMessageStore().GetLastFinishedRef();
    else if (table == ErrorTable)
        ShapeErrorList(answer, Gui.Instance.GetWaitingErrorRows());
}

void TTableEditor::ExportDb(TGUIRawCall& call) {
    call.Response = Export(Gui.Instance.GetDatabase(), call.Request);
}

void TTableEditor::PutFindings(Json::Value& message, TUnread unread) {
    std::string_view table;
    if (const std::string path = JsonString(message, "path").value_or(""); !path.empty()) {
        const TDbResource* resource = FindDbResource(ParseDbPath(path).Key);
        if (!resource) {
            message["success"] = false;
            message["note"] = Concat("Invalid Module Path '", path, "'.");
            return;
        }
        table = resource->GetTable();
        message["type"] = Concat("warn-", table);
    }
    const SQLite::TRead<Json::Value> warnings = FindWarnings(table);
    if (!warnings) {
        message["note"] = Concat("The table cannot be read: ", warnings.Status().Error);
        if (unread == TUnread::Refuse) {
            message["success"] = false;
            return;
        }
    }
    message["check"] = warnings ? ToVerdict(*warnings) : Json::Value(false);
    message["success"] = true;
}

Json::Value TTableEditor::BuildCheckReport(const TDbResource& resource) const {
    if (!HasTableChecks(resource.GetTable()))
        return {};
    Json::Value report = MakeSuccess();
    report["path"] = "/api/v1/db/" + resource.GetPath();
    report["type"] = GetWarningType(resource);
    const SQLite::TRead<Json::Value> warnings = FindWarnings(resource.GetTable());
    if (!warnings) {
        report["success"] = false;
        report["check"] = false;
        report["note"] = Concat("The table cannot be read: ", warnings.Status().Error);
        return report;
    }
    report["check"] = ToVerdict(*warnings);
    return report;
}

SQLite::TRead<Json::Value> TTableEditor::FindWarnings(std::string_view table) const {
    const auto findings = CheckTable(Gui.Instance.GetDatabase(), table);
    if (!findings)
        return findings.Failure();
    Json::Value warnings(Json::arrayValue);
    for (const TTableFinding& finding : *findings) {
        const TDbResource* resource = FindDbResourceOfTable(finding.Table);
        if (!resource)
            continue;
        Json::Value& warning = warnings.append(Json::objectValue);
        warning["type"] = GetWarningType(*resource);
        warning["id"] = finding.RowId;
        warning["attributes"]["hint"] = finding.Type;
        warning["attributes"]["error"] = finding.Error;
        warning["attributes"]["source"] = resource->GetPath();
    }
    return warnings;
}

}  // namespace orvan
