// What the in-house state keeps beside rooms and guests, and never caches: extensions, messages, key cards and bills.

#include "db/schema.h"
#include "db/sql_inhouse_state.h"
#include "db/table_support.h"

namespace orvan {
namespace {

// Made only with the first invoice line, unlike the other tables here, so code that touches it
// must allow for its absence.
constexpr std::string_view InvoiceTable = "Guests.Invoice";

// Runs at every start that finds the table and again when the table is made; IF NOT EXISTS lets it
// be repeated.
bool CreateInvoiceIndex(TSQLBase& database) {
    return database.Execute("CREATE INDEX IF NOT EXISTS 'Guests.Invoice.ResNo.idx' ON 'Guests.Invoice'(ResNo,Client)")
        .Ok();
}

// With headerOnly, Text and TimeStamp keep their defaults, so an empty text in the result does not
// mean that the stored message is empty.
TGuestMessage ToMessage(const SQLite::TSQLRow& row, bool headerOnly) {
    TGuestMessage message{
        .Client = row.Int("Client"),
        .ResNo = row.Int("ResNo"),
        .Number = row.Int("Number"),
        .Sent = row.Bool("Sent"),
        .Read = row.Bool("Read"),
        .Hash = row.UInt("Hash"),
    };
    if (!headerOnly) {
        message.Text = row.Text("Text");
        // Reads the form that InsertGuestMessage writes, such as "2024.03.05 14:30:00"; the two
        // patterns must change together.
        message.TimeStamp.ParseFormat(row.Text("TimeStamp"), "YYYY.MM.DD hh:mm:ss");
    }
    return message;
}

}  // namespace

// The chain stops at the first failure, and the tables must come before their indexes. The invoice
// table is not created here; it only gets its index if it exists already.
bool TSQLInhouseState::CreateDetailTables() {
    return CreateTable("Extensions", Schema::Extensions) && CreateTable("Guests.Messages", Schema::GuestMessages) &&
           CreateTable("Guests.Cards", Schema::GuestCards) &&
           Execute(
               "CREATE INDEX IF NOT EXISTS 'Extensions.idx' ON 'Extensions'(Extension);"
               "CREATE INDEX IF NOT EXISTS 'Extensions.RoomName.idx' ON 'Extensions'(RoomName,Client);"
               "CREATE INDEX IF NOT EXISTS 'Guests.Messages.ResNo.idx' ON 'Guests.Messages'(ResNo,Client);"
               "CREATE INDEX IF NOT EXISTS 'Guests.Cards.idx' ON 'Guests.Cards'(CardIdentifier);"
               "CREATE INDEX IF NOT EXISTS 'Guests.Cards.ResNo.idx' ON 'Guests.Cards'(ResNo,Client);") &&
           (!TableExists(InvoiceTable) || CreateInvoiceIndex(*this));
}

// An empty or unknown extension gives an empty optional, a failed read a failure. Should several
// rows carry the same extension, the lowest rowid wins, so that repeated lookups agree.
SQLite::TRead<std::optional<TRoomExtension>> TSQLInhouseState::FindExtension(std::string_view extension) const {
    if (extension.empty())
        return std::optional<TRoomExtension>();
    const auto rows = Read("SELECT * FROM 'Extensions' WHERE Extension=? ORDER BY rowid LIMIT 1", extension);
    if (!rows)
        return rows.Failure();
    const auto row = rows->First();
    if (!row)
        return std::optional<TRoomExtension>();
    const TExtensionInfo info{
        .Extension = extension,
        .Wakeup = row.Int("Wakeup") == 1,
        .Switch = row.Int("Switch") == 1,
        .Lamp = row.Int("Lamp") == 1,
        .Groups = row.Int("Groups"),
        .CCT = row.Int("CCT"),
    };
    return std::optional(TRoomExtension{{row.Int("Client"), row.Text("RoomName")}, info});
}

// Updates the row of this client, room and extension, or adds it. With client 0 or an empty name
// nothing is written, and the result only tells whether the database is open.
bool TSQLInhouseState::WriteExtension(int client, std::string_view room, const TExtensionInfo& info) {
    if (client == 0 || room.empty() || info.Extension.empty())
        return IsOpen();
    // Wakeup is not among the updated columns: a known extension keeps its mark, which
    // SetWakeupExtension manages, and info.Wakeup counts only for a new row.
    constexpr std::string_view update =
        "UPDATE 'Extensions' SET Groups=?,Switch=?,Lamp=?,CCT=? WHERE Client=? AND RoomName=? AND Extension=?";
    auto transaction = BeginTransaction();
    if (Execute(update, info.Groups, info.Switch, info.Lamp, info.CCT, client, room, info.Extension).Changes == 0)
        InsertRow("Extensions",
                  {client, room, info.Extension, info.Wakeup, info.Groups, info.Switch, info.Lamp, info.CCT});
    return transaction.Commit();
}

bool TSQLInhouseState::DeleteExtensions(int client, std::string_view room) {
    return Execute("DELETE FROM 'Extensions' WHERE Client=? AND RoomName=?", client, room).Ok();
}

// Leaves exactly one extension of the room marked for wake-up calls. A room without extensions has
// nothing to mark and still succeeds.
bool TSQLInhouseState::SetWakeupExtension(int client, std::string_view room) {
    // An extension that is marked already is preferred, otherwise the lowest rowid. With rows 5
    // (0), 7 (1) and 9 (1), row 7 is chosen; the update then sets it to 1 and rows 5 and 9 to 0,
    // since the comparison rowid=7 yields 1 or 0.
    constexpr std::string_view choose =
        "SELECT rowid FROM 'Extensions' WHERE Client=? AND RoomName=? ORDER BY Wakeup=1 DESC,rowid LIMIT 1";
    auto transaction = BeginTransaction();
    const auto chosen = Read(choose, client, room);
    if (!chosen)
        return false;
    if (const auto row = chosen->First())
        Execute("UPDATE 'Extensions' SET Wakeup=(rowid=?) WHERE Client=? AND RoomName=?", row.Int64(0), client, room);
    return transaction.Commit();
}

bool TSQLInhouseState::InsertGuestMessage(int client, int resNo, const TGuestMessage& message) {
    if (client == 0 || resNo == 0)
        return IsOpen();
    // A message without a valid time gets the current one, so the stored text can be parsed again.
    const xtime time = message.TimeStamp.IsValid() ? message.TimeStamp : xtime::Now();
    // The two false values are Sent and Read: a new message starts as neither. Nothing checks
    // whether the number is taken already.
    return InsertRow("Guests.Messages", {client, Unsigned(resNo), Unsigned(message.Number), false, false, message.Text,
                                         message.Hash, time.Format("%Y.%m.%d %H:%M:%S")});
}

SQLite::TRead<std::vector<TGuestMessage>> TSQLInhouseState::ListGuestMessages(int client, int resNo,
                                                                              TGuestMessageFilter filter) const {
    // Each filter is a switch: with 0 bound, NOT ? is true and the condition drops out; with 1,
    // only rows with Sent=0 or Read=0 remain. Messages with the same number follow in the order of
    // their rows.
    constexpr std::string_view sql =
        "SELECT * FROM 'Guests.Messages' WHERE Client=? AND ResNo=? AND Text NOT NULL "
        "AND (NOT ? OR Sent=0) AND (NOT ? OR Read=0) ORDER BY Number,rowid";
    return Read(sql, client, Unsigned(resNo), filter.UnsentOnly, filter.UnreadOnly)
        .Then([headersOnly = filter.HeadersOnly](const SQLite::TSQLResult& rows) {
            std::vector<TGuestMessage> messages;
            for (const auto& row : rows)
                messages.push_back(ToMessage(row, headersOnly));
            return messages;
        });
}

// Goes by client and number alone, so it deletes every message with that number, whichever guest
// it belongs to.
bool TSQLInhouseState::DeleteGuestMessage(int client, int number) {
    if (client == 0)
        return IsOpen();
    return Execute("DELETE FROM 'Guests.Messages' WHERE Client=? AND Number=?", client, Unsigned(number)).Ok();
}

bool TSQLInhouseState::DeleteReadGuestMessages(int client, int resNo) {
    if (client == 0 || resNo == 0)
        return IsOpen();
    return Execute("DELETE FROM 'Guests.Messages' WHERE Read=1 AND Client=? AND ResNo=?", client, Unsigned(resNo)).Ok();
}

// Adding a card that is stored with the same five values inserts nothing and still returns true. A
// different sequence or reference makes another row for the same card.
bool TSQLInhouseState::AddGuestCard(const TGuestCard& card, int reference, int sequence) {
    // Check and insert are one statement, so no other writer can add the same row between them.
    // The numbered parameters let each value be bound once and used twice.
    constexpr std::string_view sql =
        "INSERT INTO 'Guests.Cards' (Client,ResNo,CardIdentifier,CardSequence,Reference) SELECT ?1,?2,?3,?4,?5 "
        "WHERE NOT EXISTS (SELECT 1 FROM 'Guests.Cards' "
        "WHERE Client=?1 AND ResNo=?2 AND CardIdentifier=?3 AND CardSequence=?4 AND Reference=?5)";
    return Execute(sql, card.Client, Unsigned(card.ResNo), card.CardIdentifier, Unsigned(sequence), Unsigned(reference))
        .Ok();
}

// Only the identifier counts; the client and reservation in `card` are not looked at. False also
// when no row had that identifier.
bool TSQLInhouseState::DeleteGuestCard(const TGuestCard& card) {
    const auto status = Execute("DELETE FROM 'Guests.Cards' WHERE CardIdentifier=?", card.CardIdentifier);
    return status.Ok() && status.Changes > 0;
}

// Gives the identifiers of the deleted cards in the order in which their rows were added, one for
// each row, so an identifier can occur twice.
SQLite::TRead<std::vector<xstring>> TSQLInhouseState::DeleteGuestCards(int client, int resNo) {
    constexpr std::string_view list =
        "SELECT CardIdentifier FROM 'Guests.Cards' WHERE Client=? AND ResNo=? ORDER BY rowid";
    // Listing and deleting share a transaction, so the list names just the rows that are deleted.
    auto transaction = BeginTransaction();
    const auto rows = Read(list, client, Unsigned(resNo));
    if (!rows)
        return rows.Failure();
    std::vector<xstring> identifiers;
    for (const auto& row : *rows)
        identifiers.emplace_back(row.Text(0));
    Execute("DELETE FROM 'Guests.Cards' WHERE Client=? AND ResNo=?", client, Unsigned(resNo));
    // The list is given out only after the commit; otherwise the caller would take cards for
    // deleted that are still stored.
    if (!transaction.Commit())
        return SQLite::TReadFailure(transaction.Status());
    return identifiers;
}

// Finds cards by whole identifier or, with Like, by a part of it without regard to the case of
// ASCII letters. An empty identifier lists all cards that have a client and a reservation.
SQLite::TRead<std::vector<TGuestCard>> TSQLInhouseState::FindGuestCards(const TCardSearch& search) const {
    constexpr std::string_view equal =
        "SELECT * FROM 'Guests.Cards' WHERE CardIdentifier IN (?1,?2) AND Client!=0 AND ResNo!=0 ORDER BY rowid";
    // Not LIKE, to which a "%" in the text would match every guest's card.
    constexpr std::string_view containing =
        "SELECT * FROM 'Guests.Cards' WHERE (?1='' OR instr(lower(CardIdentifier),lower(?1)) OR CardIdentifier=?2) "
        "AND Client!=0 AND ResNo!=0 ORDER BY rowid";

    const xstring& text = search.Identifier;
    // For readers that deliver the identifier backwards: "1234" is also sought as "4321". Without
    // Reversed both parameters are the same text. The reversed form must match the whole
    // identifier, even with Like.
    const xstring alternative = search.Reversed ? xstring(text.rbegin(), text.rend()) : text;
    const auto rows = Read(search.Like || text.empty() ? containing : equal, text, alternative);
    if (!rows)
        return rows.Failure();
    std::vector<TGuestCard> cards;
    for (const auto& row : *rows)
        cards.push_back({row.Int("Client"), row.Int("ResNo"), row.Text("CardIdentifier")});
    return cards;
}

bool TSQLInhouseState::InsertGuestInvoiceLine(const TGuestInvoiceLine& line) {
    if (line.Client == 0 || line.ResNo == 0)
        return IsOpen();
    // The values follow the column order of Schema::GuestInvoices, because InsertRow gets no
    // column names.
    const SQLite::TSQLValues values{
        line.Client,   Unsigned(line.ResNo), line.Date.Format("%Y.%m.%d %H:%M"), line.Text,    line.Amount.Format(true),
        line.Currency, Unsigned(line.Type),  Unsigned(line.MainGroup),           line.Payment,
    };
    // Table, index and first line belong to one transaction, and Commit is reached only when each
    // step before it succeeded.
    auto transaction = BeginTransaction();
    const bool created =
        TableExists(InvoiceTable) || (CreateTable(InvoiceTable, Schema::GuestInvoices) && CreateInvoiceIndex(*this));
    return created && InsertRow(InvoiceTable, values) && transaction.Commit();
}

bool TSQLInhouseState::DeleteGuestInvoice(int client, int resNo) {
    if (client == 0 || resNo == 0)
        return IsOpen();
    // A guest can be without a bill simply because no line was ever written and the table does not
    // exist.
    return ExecuteIfPresent(*this, InvoiceTable, "DELETE FROM 'Guests.Invoice' WHERE Client=? AND ResNo=?", client,
                            Unsigned(resNo));
}

}  // namespace orvan
