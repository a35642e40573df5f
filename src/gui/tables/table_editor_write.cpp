#include <variant>

#include "base/json/json.h"
#include "base/text/xstream.h"
#include "console/admin_context.h"
#include "db/sql_generic.h"
#include "engine/dispatch/dispatcher.h"
#include "gui/gui_handler.h"
#include "gui/tables/row_values.h"
#include "gui/tables/table_editor.h"
#include "platform/terminal.h"

namespace orvan {
namespace {

using SQLite::QuoteName;
using SQLite::TSQLStatus;

constexpr std::string_view UnfitCell = "unknown column or unfit value";

/// The column by which the request names its rows.
std::string GetRowIdField(const Json::Value& request, std::string_view table) {
    return table == ErrorTable ? "rowid" : JsonString(request, "rowid").value_or("rowid");
}

void SetDatabaseError(Json::Value& answer, const TSQLStatus& status) {
    SetResult(answer, TGUIResult::DbFailed, Concat("database error: ", status.Code));
}

/// The rows that a request wants deleted.
struct TDeletion {
    bool All = false;
    std::vector<int64_t> Ids = {};
};

// An id is a whole number, a real without a fraction (3.0) or a boolean (0 or 1). A real with a fraction, or beyond
// 64 bits, is skipped rather than cut to a whole number, which would delete a row that nobody named (2.5 is not row
// 2); so is any other element.
std::optional<TDeletion> ReadDeletion(const Json::Value& request, int64_t pathRowId) {
    if (pathRowId != 0)
        return TDeletion{.Ids = {pathRowId}};
    if (const Json::Value& ids = JsonMember(request, "delete"); ids.isArray() && !ids.empty()) {
        TDeletion deletion;
        for (const Json::Value& id : ids) {
            if (id.isInt64() || id.isBool())
                deletion.Ids.push_back(id.asInt64());
        }
        return deletion;
    }
    return JsonMember(request, "deleteAll") == true ? std::optional(TDeletion{.All = true}) : std::nullopt;
}

/// All of the rows or none. `removed` gets the ids of a list that named a row.
TSQLStatus DeleteRows(TSQLBase& database, std::string_view table, std::string_view idColumn, const TDeletion& rows,
                      std::vector<int64_t>* removed = nullptr) {
    const std::string deleteAll = "DELETE FROM " + QuoteName(table);
    if (rows.All)
        return database.Execute(deleteAll);

    const std::string deleteOne = Concat(deleteAll, " WHERE ", QuoteName(idColumn), "=?");
    auto transaction = database.BeginTransaction();
    TSQLStatus status;
    for (const int64_t id : rows.Ids) {
        const int changes = database.Execute(deleteOne, id).Changes;
        status.Changes += changes;
        if (removed && changes > 0)
            removed->push_back(id);
    }
    return transaction.Commit() ? status : transaction.Status();
}

/// Orders are work that will now never be done, so the error list says who removed them. The record is written in
/// the delete's own transaction, so that no order goes without it, and only when orders went: it names those that did,
/// and nothing for a delete that failed or found none, because a record of a removal that did not happen misleads
/// whoever looks for the missing work.
TSQLStatus DeleteOrders(TAdminContext& instance, std::string_view idColumn, const TDeletion& rows,
                        const TGUIAccount& account) {
    TSQLStatus status;
    instance.GetDispatcher().WithdrawMessages([&] {
        TSQLBase& database = instance.GetDatabase();
        auto transaction = database.BeginTransaction();
        std::vector<int64_t> removed;
        status = DeleteRows(database, MessagesTable, idColumn, rows, &removed);
        if (status && status.Changes > 0 && !account.HasDeveloperAccess()) {
            const std::vector<xstring> ids(removed.begin(), removed.end());
            const std::string orders = rows.All ? "All interface orders" : "Interface order " + Join(ids, ", ");
            instance.GetGeneric().InsertError("info", Concat(orders, " removed by user ", account.Name, "."));
        }
        if (status && !transaction.Commit())
            status = transaction.Status();
    });
    return status;
}

}  // namespace

void TTableEditor::PostDb(TGUICall& call) {
    if (call.Request)
        call.Json = GetJson(*call.Request).value_or(Json::objectValue);
    if (call.Json.isMember("delete") || call.Json.isMember("deleteAll"))
        DeleteDb(call);
    else if (call.Json.isMember("update"))
        UpdateDb(call);
    else if (call.Json.isMember("insert"))
        InsertDb(call);
    else
        SetResult(call.Json, TGUIResult::DbNotRouted);
}

const TDbResource* TTableEditor::BeginStore(TGUICall& call, std::string_view verb) {
    const TDbResource* resource = Admit(call, GetPath(call).Key, TDbAccess::Write);
    if (!resource)
        return nullptr;
    PrepareDbTable(*resource);
    const std::string_view table = resource->GetTable();
    Gui.Audit(Concat(verb, " data '", table, "'"), call.Session);

    // The columns are read anew, because an import or a restored backup may have changed them.
    if (TableInfo) {
        if (const SQLite::TRead<bool> present = TableInfo->CreateTableInfo(table); present && *present)
            return resource;
    }
    platform::PrintErrorLine(Concat("db: ", table, " pre-processor failed"));
    SetResult(call.Json, TGUIResult::DbPreprocessorFailed);
    return nullptr;
}

void TTableEditor::UpdateDb(TGUICall& call) {
    const TDbResource* resource = BeginStore(call, "update");
    if (!resource)
        return;
    const Json::Value& row = call.Json["update"];
    if (!row.isObject())
        return SetResult(call.Json, TGUIResult::InvalidData, "Update object missing");
    // A waiting message would be carried out otherwise than it was stored, with no trace of who changed it.
    const bool isMessage = resource->GetTable() == MessagesTable;
    if (isMessage && !call.Session.Account.IsAdmin())
        return SetResult(call.Json, TGUIResult::DbNotAllowed,
                         Concat("account '", call.Session.Account.Name, "' may delete a message, not change it"));

    const std::string_view table = resource->GetTable();
    const std::string idColumn = GetRowIdField(call.Json, table);
    const auto idKind = FindColumnKind(*TableInfo, table, idColumn);
    auto cells = ReadRowValues(row, *TableInfo, table, idColumn, TRealForm::IntegerPart);
    const auto id = idKind ? ToColumnValue(row[idColumn], *idKind, TRealForm::IntegerPart) : std::nullopt;
    if (!cells || !id)
        return SetResult(call.Json, TGUIResult::InvalidData, UnfitCell);
    if (cells->Columns.empty()) {
        call.Json = MakeSuccess();
        return;
    }
    if (row[idColumn].isNull())
        return SetResult(call.Json, TGUIResult::DbFailed, Concat("rowid field '", idColumn, "' missing"));

    call.Json["id"] = resource->GetPath();
    cells->Values.push_back(*id);
    const auto update = [&] {
        return Gui.Instance.GetDatabase().GetConnection().ExecuteWith(
            Concat("UPDATE ", QuoteName(table), " SET ", Join(cells->Columns, "=?,"), "=? WHERE ", QuoteName(idColumn),
                   "=?"),
            cells->Values);
    };
    TSQLStatus status;
    if (isMessage) {
        const auto* ref = std::get_if<int64_t>(&id->Get());
        if (!ref || (!EqualsIgnoreCase(idColumn, "rowid") && !EqualsIgnoreCase(idColumn, "Ref")))
            return SetResult(call.Json, TGUIResult::InvalidData, "a message is named by its Ref");
        // The queues are read again from the table, so that a waiting message is carried out as it now stands. One in
        // work would not be, and is left alone.
        TDispatcher& dispatcher = Gui.Instance.GetDispatcher();
        bool held = false;
        dispatcher.WithdrawMessages([&] {
            held = dispatcher.GetMessageStore().FindHolder(static_cast<uint32_t>(*ref)) != nullptr;
            if (!held)
                status = update();
        });
        if (held)
            return SetResult(call.Json, TGUIResult::DbFailed, "the message is in work and cannot be changed now");
    } else {
        status = update();
    }
    if (!status)
        return SetDatabaseError(call.Json, status);
    // Another page may have deleted the row meanwhile: the edit would be lost without a word.
    if (status.Changes == 0)
        return SetResult(call.Json, TGUIResult::DbFailed, "row not found");
    AfterDbChange(call, *resource, idColumn, TChange::Update);
}

void TTableEditor::InsertDb(TGUICall& call) {
    const TDbResource* resource = BeginStore(call, "insert");
    if (!resource)
        return;
    Json::Value& row = call.Json["insert"];
    if (!row.isObject())
        return SetResult(call.Json, TGUIResult::InvalidData, "Insert object missing");

    const std::string_view table = resource->GetTable();
    const std::string idColumn = GetRowIdField(call.Json, table);
    const auto cells = ReadRowValues(row, *TableInfo, table, idColumn, TRealForm::Number);
    if (!cells || !FindColumnKind(*TableInfo, table, idColumn))
        return SetResult(call.Json, TGUIResult::InvalidData, UnfitCell);

    call.Json["id"] = resource->GetPath();
    {
        TSQLBase& database = Gui.Instance.GetDatabase();
        const auto lock = database.Lock();
        const std::vector<xstring> marks(cells->Values.size(), "?");
        const TSQLStatus status =
            database.GetConnection().ExecuteWith(Concat("INSERT INTO ", QuoteName(table), " (",
                                                        Join(cells->Columns, ","), ") VALUES (", Join(marks, ","), ")"),
                                                 cells->Values);
        if (!status)
            return SetDatabaseError(call.Json, status);
        // The row is answered as a page gives it: numbers of 32 bits as numbers, any other value as its text. An
        // integer of any size would not survive the browser's numbers, and a text in a number column read as one
        // would show another value than is stored. The row id finds it also when a value is NULL.
        Json::Value page;
        database.GetTablePage(table, page, &*TableInfo, {.ArrayName = "data", .RowId = status.RowId});
        row = page["data"][0];
    }
    AfterDbChange(call, *resource, idColumn, TChange::Insert);
}

void TTableEditor::DeleteDb(TGUICall& call) {
    const TDbPath path = GetPath(call);
    const TDbResource* resource = Admit(call, path.Key, TDbAccess::Write);
    if (!resource)
        return;
    const std::string_view table = resource->GetTable();
    Gui.Audit(Concat("delete data '", table, "'"), call.Session);

    const auto rows = ReadDeletion(call.Json, path.RowId);
    if (!rows) {
        call.Json = MakeResult(TGUIResult::InvalidResource);
        return;
    }
    if (!rows->All && rows->Ids.empty())
        return SetResult(call.Json, TGUIResult::InvalidData, "no row id");
    TSQLBase& database = Gui.Instance.GetDatabase();
    TSQLInfo columns(database);
    if (const SQLite::TRead<bool> present = columns.CreateTableInfo(table); !present)
        return SetDatabaseError(call.Json, present.Status());
    const std::string idColumn = GetRowIdField(call.Json, table);
    if (!FindColumnKind(columns, table, idColumn))
        return SetResult(call.Json, TGUIResult::InvalidData, UnfitCell);

    if (path.RowId != 0)
        call.Json["delete"] = path.RowId;
    call.Json["id"] = resource->GetPath();
    const TSQLStatus status = table == MessagesTable ? DeleteOrders(Gui.Instance, idColumn, *rows, call.Session.Account)
                                                     : DeleteRows(database, table, idColumn, *rows);
    if (!status) {
        call.Json["hint"] = status.Code;
        return SetResult(call.Json, TGUIResult::DbFailed);
    }
    AfterDbChange(call, *resource, idColumn, TChange::Delete);
}

void TTableEditor::AfterDbChange(TGUICall& call, const TDbResource& resource, const std::string& idColumn,
                                 TChange change) {
    const Json::Value report = BuildCheckReport(resource);
    const auto addReport = [&] {
        if (!report.isNull())
            call.Json["check"] = report;
    };
    call.Json["rowid"] = idColumn;
    addReport();
    Gui.NotifyPeers(call.Json, call.Session);

    // Only an insert tells its caller something new: the row as it was stored.
    if (change != TChange::Insert)
        call.Json.clear();
    call.Json["success"] = true;
    addReport();

    // Postings that wait for a better mapping are not let go while the table is ambiguous, or cannot be checked.
    if (report["check"].isArray())
        Gui.Audit(Concat("mismatch detected in '", resource.GetTable(), "'"), call.Session);
    else if (report["check"] == Json::Value(false))
        Gui.Audit(Concat("cannot check '", resource.GetTable(), "'"), call.Session);
    else if (resource.AfterStore && change != TChange::Delete)
        Gui.Instance.TriggerFunction(*resource.AfterStore);
}

}  // namespace orvan
