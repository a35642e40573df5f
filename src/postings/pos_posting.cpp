#include "postings/pos_posting.h"

#include <algorithm>
#include <utility>

#include "base/exception.h"
#include "base/text/xstream.h"
#include "db/sql_config.h"
#include "db/sql_generic.h"
#include "db/sql_pos.h"
#include "engine/context.h"
#include "engine/dispatch/dispatcher.h"
#include "platform/terminal.h"
#include "postings/posting_command.h"
#include "postings/receipt_splitter.h"
#include "sql/read_watch.h"

namespace orvan {
namespace {

/// The queue clients that POS postings are spread over until the dispatcher's load balancer asks for its own number.
constexpr int InitialQueues = 4;
constexpr std::string_view TransferCounter = "TransferNumber";

bool IsPosPosting(int kind) {
    return kind == TMessageKind::PosPosting || kind == TMessageKind::PosGuestPosting;
}

/// 0 for a kind that the engine does not create.
int AutomateOf(int kind) {
    switch (kind) {
    case TMessageKind::SimplePosting:
        return TAutomateNumber::SimplePosting;
    case TMessageKind::ArticlePosting:
        return TAutomateNumber::ArticlePosting;
    case TMessageKind::PosPosting:
        return TAutomateNumber::PosPosting;
    case TMessageKind::PosGuestPosting:
        return TAutomateNumber::PosGuestPosting;
    default:
        return 0;
    }
}

}  // namespace

TPosPosting::TPosPosting(TInstanceContext& instance) : Instance(instance) {
    FillBalancerSlots(TMessageKind::PosPosting, InitialQueues);
    if (Instance.GetDatabase().IsOpen())
        Activate(false);
}

bool TPosPosting::Activate(bool keep) {
    TSQLBase& database = Instance.GetDatabase();
    const auto databaseLock = database.Lock();
    if (!database.IsOpen()) {
        Deactivate();
        MY_THROW("Activated");
    }

    // The engine never looks inactive in between: a receipt may be in the making.
    auto tables = keep ? GetTables() : nullptr;
    if (!tables)
        tables = std::make_shared<TSQLPOS>(database);
    // Receipts would be taken that no automate could book.
    if (!tables->HasTables()) {
        Deactivate();
        return true;
    }
    // A setting that cannot be read is not its default: receipts would be booked by what nobody chose.
    const SQLite::TReadWatch reads;
    TPosSettings settings = TPosSettings::Read(Instance.GetConfig());
    if (reads.Failed()) {
        Instance.GetLog().Log("database: the posting settings cannot be read", TLevel::Exception);
        return false;
    }

    std::lock_guard lock(Mutex);
    Tables.swap(tables);
    Settings = std::move(settings);
    return true;
}

void TPosPosting::Deactivate() {
    std::shared_ptr<const TSQLPOS> tables;  // goes after the mutex is released
    std::lock_guard lock(Mutex);
    Tables.swap(tables);
}

TPosSettings TPosPosting::GetSettings() const {
    std::lock_guard lock(Mutex);
    return Settings;
}

std::shared_ptr<const TSQLPOS> TPosPosting::GetTables() const {
    std::lock_guard lock(Mutex);
    return Tables;
}

std::shared_ptr<const TSQLPOS> TPosPosting::RequireTables(std::string_view operation) const {
    auto tables = GetTables();
    if (!tables)
        throw TMyException("Activated", __FILE__, __LINE__, operation);
    return tables;
}

void TPosPosting::FillBalancerSlots(int kind, int queues) {
    if (IsPosPosting(kind)) {
        std::lock_guard lock(Mutex);
        int queue = 0;
        for (int& slot : Slots)
            slot = queue = queue < queues ? queue + 1 : 1;
    } else if (kind != TMessageKind::ArticlePosting) {
        platform::PrintErrorLine(Concat("load balancer: posting type: ", kind, " not yet defined"));
    }
}

int TPosPosting::GetQueueClient(uint32_t transferNumber) const {
    std::lock_guard lock(Mutex);
    return transferNumber == 0 ? 0 : Slots[(transferNumber + 1) % SlotCount];
}

void TPosPosting::BeginTransaction() {
    Transaction = {};
}

bool TPosPosting::CommitTransaction(const std::optional<TInternalValue>& value) {
    const TTransaction ended = std::exchange(Transaction, {});
    Refusal = ended.Refusal;
    if (ended.Failed)
        return false;
    if (ended.NewestNumber != ended.StoredNumber &&
        !Instance.GetConfig().SetNumber(TSQLConfig::StateSection, TransferCounter, ended.NewestNumber))
        return false;
    return Instance.GetDispatcher().GetMessageStore().AppendList(ended.Pending, value, ended.Reports);
}

uint32_t TPosPosting::GetNewTransferNumber() {
    // Once is enough: a busy database would make every further receipt of the file wait for nothing.
    if (Transaction.Failed)
        return 0;
    // The rest are counted in memory and stored at the end: a synced commit each would be most of a long file's cost.
    if (Transaction.NewestNumber != 0)
        return Transaction.NewestNumber = std::max(Transaction.NewestNumber + 1, 1u);

    const auto number = Instance.GetConfig().NextCounter(TSQLConfig::StateSection, TransferCounter);
    Transaction.Failed = !number;
    return Transaction.NewestNumber = Transaction.StoredNumber = number.value_or(0);
}

void TPosPosting::FailTransaction(std::string_view reason) {
    if (!std::exchange(Transaction.Failed, true)) {
        Transaction.Refusal = reason;
        Instance.GetLog().Log(Concat("receipt not accepted: ", reason), TLevel::Warning);
    }
}

uint32_t TPosPosting::Append(int kind, int client, TXmlFlags command, uint32_t transferNumber, int resNo) {
    TPostingMessage message{.MessageID = kind, .Client = client, .Automate = AutomateOf(kind), .ResNo = resNo};
    MY_ASSERT_TEXT(message.Automate != 0, "0");

    if (IsPosPosting(kind)) {
        if (std::exchange(Transaction.LastTransferNumber, transferNumber) != transferNumber)
            Transaction.Sequence = 0;
        message.QueueClient = GetQueueClient(transferNumber);
        message.TransactionKey = static_cast<int>(transferNumber);
        message.Sequence = ++Transaction.Sequence;
        command.ReplaceInt(key::Sequence, message.Sequence);
    }
    message.Command = command.Str();
    Transaction.Pending.push_back(std::move(message));
    return MessageCounter = std::max(MessageCounter + 1, 1u);
}

uint32_t TPosPosting::CreatePostings(const TPosReceipt& receipt) {
    const auto tables = RequireTables(__func__);
    const TPosInvoice& invoice = receipt.Invoice;
    const uint32_t first =
        TReceiptSplitter(*this, Instance, *tables, invoice).Split(TReceiptItems::Of(receipt), receipt.Payments);

    if (const auto discrepancy = first != 0 ? DescribeDiscrepancy(receipt) : std::nullopt) {
        int client = invoice.Hotel;
        if (client == 0) {
            const auto outlet = tables->GetOutlet(invoice.Outlet);
            if (!outlet) {
                FailTransaction(Concat("the outlets could not be read: ", outlet.Status().Error));
                return 0;
            }
            client = outlet->value_or(TPosOutlet()).Client;
        }
        if (client == 0) {
            // The report goes with the postings, so they wait for the clients to read as well.
            const auto first = Instance.GetGeneric().GetFirstClient();
            if (!first) {
                FailTransaction(Concat("the clients could not be read: ", first.Status().Error));
                return 0;
            }
            client = *first;
        }
        ReportError(client, *discrepancy);
    }
    return first;
}

// The report waits with the postings and is stored with them, so a commit that fails and is tried again stores it once.
void TPosPosting::ReportError(int client, std::string_view text) {
    if (client == 0)
        return;
    TXmlFlags command;
    command.Add(key::ErrorText, text);
    Transaction.Reports.push_back({.Kind = TMessageKind::KivError,
                                   .Automate = TAutomateNumber::KivErrorMessage,
                                   .Client = client,
                                   .Command = command.Str()});
}

uint32_t TPosPosting::CreateSimplePosting(const TPosInvoice& transfer, bool byExtension) {
    const auto tables = RequireTables(__func__);
    return TReceiptSplitter(*this, Instance, *tables, transfer).PostWithoutItems(byExtension);
}

void TPosPosting::CreateArticlePostings(std::span<const TPosArticleItem> entries, bool byExtension) {
    for (const TPosArticleItem& entry : entries) {
        TXmlFlags command;
        command.Add(byExtension ? key::Extension : key::Room, entry.Room);
        command.AddUInt(key::Outlet, entry.Outlet);
        command.AddUInt(key::Article, entry.Article);
        command.AddInt(key::Quantity, entry.Quantity);
        Append(TMessageKind::ArticlePosting, entry.Client, std::move(command), 0, entry.ResNo);
    }
}

TPosPosting& RequirePosPosting(TInstanceContext& instance, std::string_view user) {
    TPosPosting* engine = instance.GetPosPosting();
    if (!engine || !engine->IsActive())
        throw TMyException("missing object 'POSPosting'", __FILE__, __LINE__, user);
    return *engine;
}

TLogMask AddFailureLog(TInstanceContext& instance) {
    return instance.GetLog().AddLogFile(instance.GetLogsPath() + "failpost.log");
}

}  // namespace orvan
