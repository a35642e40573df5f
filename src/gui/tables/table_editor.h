#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "db/sql_info.h"
#include "gui/call.h"
#include "gui/tables/resources.h"

namespace orvan {

class TGUIHandler;

/// Lets pages read, export, check and change the database resources.
///
/// No text of a request becomes SQL: tables come from the resources, a column's name must be one that the table
/// declares, and values are bound.
class TTableEditor {
public:
    explicit TTableEditor(TGUIHandler& gui) : Gui(gui) {}

    // table_editor.cpp

    void GetDb(TGUICall& call);
    void ExportDb(TGUIRawCall& call);
    /// Adds the findings of the resource in the message's "path", or of every table, as "check". A table that cannot
    /// be read refuses the check.
    void CheckDbModule(Json::Value& message) { PutFindings(message, TUnread::Refuse); }
    /// The same for a message that carries more than the findings: a table that cannot be read makes "check" false,
    /// with a note, and refuses nothing else.
    void AddFindings(Json::Value& message) { PutFindings(message, TUnread::MarkCheck); }

    // table_editor_write.cpp. A change is told to the other pages, and answered with the table's findings.

    /// Deletes, updates or inserts, according to the request's members.
    void PostDb(TGUICall& call);
    void DeleteDb(TGUICall& call);

private:
    enum class TChange { Update, Insert, Delete };
    enum class TUnread { Refuse, MarkCheck };

    void PutFindings(Json::Value& message, TUnread unread);

    static TDbPath GetPath(const TGUICall& call);
    /// Null, with the refusal as the call's answer, unless the key names a resource that allows the access.
    static const TDbResource* Admit(TGUICall& call, std::string_view key, TDbAccess access);
    void PrepareDbTable(const TDbResource& resource);
    /// An array of warnings, or the failure to read a checked table; the empty name means every table.
    SQLite::TRead<Json::Value> FindWarnings(std::string_view table) const;
    /// Null for a table without checks. When the table cannot be read, "success" and "check" are false.
    Json::Value BuildCheckReport(const TDbResource& resource) const;

    /// What `Admit` does for an update or an insert, which also need the table's columns.
    const TDbResource* BeginStore(TGUICall& call, std::string_view verb);
    void UpdateDb(TGUICall& call);
    void InsertDb(TGUICall& call);
    void AfterDbChange(TGUICall& call, const TDbResource& resource, const std::string& idColumn, TChange change);

    TGUIHandler& Gui;
    std::optional<TSQLInfo> TableInfo;  ///< From the first read on.
};

}  // namespace orvan
