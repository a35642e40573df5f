/*
 * Answers till requests one at a time, each routed by the name of its template. A handler reads
 * the body and either responds or throws a TRefusal, which HandlePacket turns into the error
 * response. Invoices are booked together with their transaction number, so that a repeated request
 * is recognised and acknowledged without new postings. Reservations are searched on the spot,
 * while a profile search is handed on as a message that carries the caller. An invoice that could
 * not be stored gets no answer at all.
 */
#include "orvan/functions/function_server.h"

#include <algorithm>

#include "base/text/encoding.h"
#include "base/text/printable.h"
#include "base/text/xstream.h"
#include "db/sql_config.h"
#include "engine/dispatch/dispatcher.h"
#include "guests/search_profiles_automate.h"
#include "orvan/functions/body_fields.h"
#include "orvan/functions/http_templates.h"
#include "orvan/functions/invoice_reader.h"
#include "orvan/functions/refusal.h"
#include "orvan/functions/responder.h"
#include "orvan/interface.h"
#include "postings/pos_posting.h"

namespace orvan {
namespace {

using enum TFunctionError;

constexpr std::string_view SyntaxError = "Xml syntax error";
constexpr std::string_view InvoiceSyntaxError = "Xml not well formed or content-length mismatch";

/// Profiles belong to no hotel; the first one's connection carries the question.
constexpr int ProfileClient = 1;

/// No station identifier has been issued, so whoever names one is not known.
bool IsStationAuthorized(const XXML& body) {
    return !body.Exist(BodyRoot, "StationID");
}

xstring DescribeInvoice(const TCaller& caller) {
    return Concat("invoice transaction ", caller.Transaction, caller.HasSource ? " from source " : " from outlet ",
                  caller.GetOrigin());
}

// Source 12 with transaction 345 gives the key "LastPosting#12" and the value "345". Only the last
// number of an origin is kept, so a repeat is recognised until another invoice of that origin is
// stored.
TInternalValue MakeInvoiceRecord(const TCaller& caller) {
    return {Concat("LastPosting#", caller.GetOrigin()), xstring(caller.Transaction)};
}

/// A failure when the database does not tell: taken for a missing row, it would have the invoice booked again.
SQLite::TRead<bool> IsLastInvoice(const TSQLConfig& config, const TCaller& caller) {
    return config.ReadValue<int64_t>(TSQLConfig::StateSection, MakeInvoiceRecord(caller).Key)
        .Then([&caller](int64_t last) { return last == caller.Transaction; });
}

}  // namespace

// Holds references to locals of HandlePacket, so it must not outlive the call. Whatever answers
// later needs its own copy of the caller, as SearchProfiles makes with WriteTo.
struct TProjectDispatcherAutomate::TRequest {
    std::string_view Name;  ///< Of its template.
    const TParameters& Parameters;
    const TCaller& Caller;
    const TResponder& Responder;
};

// Both settings are read once, here; requests do not look them up again.
TProjectDispatcherAutomate::TProjectDispatcherAutomate(TDispatcher& dispatcher, TInterface& interface)
    : TDispatcherAutomate(dispatcher),
      Interface(interface),
      VoucherReopen(Instance.GetConfig().GetBool("Config", "VoucherReopen")),
      Search(Instance.GetInhouseState(), Instance.GetMappings(),
             Instance.GetConfig().GetBool("Config", "WildcardSearch", true)) {}

void TProjectDispatcherAutomate::InitStates() {
    TDispatcherAutomate::InitStates();
    AddState("packet sent");
}

// Takes one packet per call. While the automate is not idle the packets stay queued, and Process
// signals again for those that are left. An exception other than a TRefusal skips the last two
// steps, which OnAbort performs as well.
void TProjectDispatcherAutomate::HandlePackets() {
    if (Packets.empty() || GetState() != IdleState)
        return;
    EnterBusy();
    // Taken out first, so that a request which throws is not met again.
    const TPacketData packet = std::move(Packets.front());
    Packets.pop_front();
    HandlePacket(packet);
    Process();
    SetIdle();
}

void TProjectDispatcherAutomate::HandleDeviceMessage() {
    LogReceived();
    SetIdle();
}

void TProjectDispatcherAutomate::Process() {
    if (!Packets.empty())
        SignalPackets();
}

void TProjectDispatcherAutomate::OnAbort() {
    Process();
    SetIdle();
}

// Packets without a route are dropped with no answer. For the others the caller is worked out
// before the try block, because the responder needs it to deliver even the refusal of a bad
// header.
void TProjectDispatcherAutomate::HandlePacket(const TPacketData& packet) {
    using TSelf = TProjectDispatcherAutomate;
    struct TRoute {
        std::string_view Name;
        void (TSelf::*Serve)(const TRequest&);
    };
    // Closing and reopening share one handler, which passes the template's name on to ReadInvoice
    // to tell them apart. The last three templates name no function that is served here, and their
    // handler only throws.
    static constexpr TRoute Routes[] = {
        {HttpTemplate::CloseInvoice, &TSelf::BookInvoice},
        {HttpTemplate::ReOpenInvoice, &TSelf::BookInvoice},
        {HttpTemplate::FindReservationByRoom, &TSelf::FindReservations<&TReservationSearch::FindByRoom>},
        {HttpTemplate::FindReservationByName, &TSelf::FindReservations<&TReservationSearch::FindByName>},
        {HttpTemplate::FindReservationByKey, &TSelf::FindReservations<&TReservationSearch::FindByKey>},
        {HttpTemplate::ValidateReservation, &TSelf::FindReservations<&TReservationSearch::Validate>},
        {HttpTemplate::SearchProfiles, &TSelf::SearchProfiles},
        {HttpTemplate::WithBody, &TSelf::RefuseAsNoFunction},
        {HttpTemplate::HeaderOnly, &TSelf::RefuseAsNoFunction},
        {HttpTemplate::NoPost, &TSelf::RefuseAsNoFunction},
    };

    // The raw packets of a further device come here too, and have no caller.
    const auto* route = std::ranges::find(Routes, packet.Name, &TRoute::Name);
    if (route == std::end(Routes))
        return;

    const TCaller caller = TCaller::OfRequest(packet);
    const TResponder responder(Dispatcher, GetId(), caller);
    try {
        // Requests without a known function skip the check, so the till hears about the missing or
        // unknown function and not about its transaction number.
        if (route->Serve != &TSelf::RefuseAsNoFunction)
            caller.Check();
        (this->*route->Serve)({route->Name, packet.Parameters, caller, responder});
    } catch (const TRefusal& refusal) {
        // The till is told, and so is the operator: the tables behind its answers are failing.
        if (refusal.Code == SearchFailed) {
            const xstring text = Concat(packet.Name, ": ", refusal.what());
            Log(text, ReportedAmounts.IsNew(text) ? TLevel::Error : TLevel::Warning);
        }
        responder.SendErrorResponse(refusal);
    }
}

// Throws on every path. Under NoPost the path parameter holds the verb, so "GET" is refused as an
// unknown verb. For the other templates an empty path is reported before a missing body.
void TProjectDispatcherAutomate::RefuseAsNoFunction(const TRequest& request) {
    const std::string& path = request.Parameters.Get(TRequestParameter::Path);
    if (request.Name == HttpTemplate::NoPost) {
        throw path.empty() ? TRefusal(EmptyFirstLine, "Empty first line")
                           : TRefusal(UnknownVerb, Concat("Unknown command verb '", path, "'"));
    }
    if (path.empty())
        throw TRefusal(NoFunction, "No function specified");
    if (request.Name == HttpTemplate::HeaderOnly)
        throw TRefusal(NoBody, "Function request requires a body");
    throw TRefusal(UnknownFunction, Concat("Request for unknown function '", path, "'"));
}

// The text is converted to UTF-8 before it is parsed. A well-formed body is logged before its root
// and station are checked, so the log also shows requests that are refused after that; one that
// does not parse is not logged here.
XXML TProjectDispatcherAutomate::ReadBody(const TRequest& request, std::string_view syntaxError) const {
    xstring text = request.Parameters.Get(TRequestParameter::Body);
    text.ConvertEncoding(Utf8, Dispatcher.GetSystemEncoding());
    XXML body(text);
    if (!body.IsValid())
        throw TRefusal(BadXml, std::string(syntaxError));

    Log(Concat("received '", request.Name, "' ", body.Str()), TLevel::Routine);
    if (body.GetRootName() != BodyRoot)
        throw TRefusal(BadXml, "Request contains no root tag");
    if (!IsStationAuthorized(body))
        throw TRefusal(Unauthorized, "Unauthorized request");
    return body;
}

// A duplicate is acknowledged like a stored invoice, with a flag that marks it; left unanswered,
// the till would keep sending it.
void TProjectDispatcherAutomate::BookInvoice(const TRequest& request) {
    const TBooking booking = CheckAndBook(request);
    // Silence has the till send the invoice again.
    if (booking == TBooking::Failed) {
        return Log(DescribeInvoice(request.Caller) + " not stored, database is busy (send no response)",
                   TLevel::Warning);
    }
    if (booking == TBooking::Duplicate)
        Log(DescribeInvoice(request.Caller) + " already received, no postings created", TLevel::Info);

    const bool noContent = ToNumber<bool>(request.Parameters.Get(TRequestParameter::WantsNoContent));
    request.Responder.Acknowledge(noContent, booking == TBooking::Duplicate);
}

TProjectDispatcherAutomate::TBooking TProjectDispatcherAutomate::CheckAndBook(const TRequest& request) {
    TPosReceipt receipt;
    try {
        receipt = ReadInvoice(Instance, ReadBody(request, InvoiceSyntaxError), {request.Name, VoucherReopen});
    } catch (const TRefusal& refusal) {
        // Say invoice 345 was booked to a room, its answer was lost and the guest has left. The
        // repeat then fails in ReadInvoice, but the record still holds 345, so it counts as a
        // duplicate. Other refusals go straight to the till.
        if (refusal.Code != TransferNotInHouse)
            throw;
        // The guest may have left since the invoice was booked. Told that it is refused, a cashier would settle it
        // again.
        const auto duplicate = IsLastInvoice(Instance.GetConfig(), request.Caller);
        // Whether it was booked is unknown here, so neither a refusal nor an acknowledgement would
        // be right; the till gets silence and repeats the invoice.
        if (!duplicate)
            return TBooking::Failed;
        if (*duplicate)
            return TBooking::Duplicate;
        throw;
    }
    // Check has limited the number to 32 bits, so the cast loses none of them, though 4294967294
    // is held as -2. The duplicate record is made from the caller's 64-bit number instead.
    receipt.Invoice.Transaction = static_cast<int>(request.Caller.Transaction);
    return BookOnce(request.Caller, receipt);
}

/// The transaction number is committed with the postings, so after a kill there are both or neither.
TProjectDispatcherAutomate::TBooking TProjectDispatcherAutomate::BookOnce(const TCaller& caller,
                                                                          const TPosReceipt& receipt) {
    // A function server that an operator has removed may still be at work beside its successor.
    const scope_lock lock(Dispatcher);
    // Must be asked under the lock, which is held until the commit. Otherwise two servers could
    // both find the invoice new and book it twice.
    const auto duplicate = IsLastInvoice(Instance.GetConfig(), caller);
    if (!duplicate)
        return TBooking::Failed;
    if (*duplicate)
        return TBooking::Duplicate;

    TPosPosting& engine = *Instance.GetPosPosting();
    engine.BeginTransaction();
    engine.CreatePostings(receipt);
    // A failed commit is reported as Failed, so the till repeats the invoice and the duplicate
    // check runs afresh.
    return engine.CommitTransaction(MakeInvoiceRecord(caller)) ? TBooking::Stored : TBooking::Failed;
}

// The search method is a template argument, so the four reservation routes differ only in how they
// find. An empty result is answered as a refusal. Amounts that cannot be read do not hold back the
// response; they are logged once it has been sent.
template <TReservationSearch::TReservations (TReservationSearch::*Find)(const XXML&) const>
void TProjectDispatcherAutomate::FindReservations(const TRequest& request) {
    const auto found = (Search.*Find)(ReadBody(request, SyntaxError));
    if (found.empty())
        throw TRefusal(NoReservations, "No reservations found");
    std::vector<xstring> refusals;
    request.Responder.SendResponse(Search.Describe(found, Interface.GetUserDefinedFields(), refusals));
    for (const xstring& refusal : refusals) {
        const xstring text = Concat(refusal, " cannot be read, so the guest is shown to the till as blocked");
        Log(Printable(text), ReportedAmounts.IsNew(text) ? TLevel::Error : TLevel::Warning);
    }
}

/// The profile automate asks the PMS and answers the till, so that other requests need not wait.
void TProjectDispatcherAutomate::SearchProfiles(const TRequest& request) {
    if (!Instance.VantorVersionAtLeast(19, 520))
        throw TRefusal(PmsTooOld, "Current vantor Version does not support 'SearchProfiles' function");
    const XXML body = ReadBody(request, SyntaxError);
    const xstring lastName = body.Get(BodyRoot, "LastName");
    // A missing number reads as 0 and counts as not given, but "12x" is refused even when a last
    // name is there.
    const int profile = ReadNumber("ProfileNo", body.Get(BodyRoot, "ProfileNo"), NoProfileCriterion);
    if (lastName.empty() && profile == 0)
        throw TRefusal(NoProfileCriterion, "No or empty subtag ProfileNo/LastName");

    // The criteria share one command with the caller's fields, so a new key must differ from those
    // in TCaller::WriteTo.
    TXmlFlags command;
    if (!lastName.empty())
        command.Add("LN", lastName);
    // WriteNumber turns the int back into its unsigned form: 4000000000 is negative while held
    // here, yet goes out as 4000000000.
    if (profile != 0)
        command.Add("KN", WriteNumber(profile));
    request.Caller.WriteTo(command);
    TSearchProfilesAutomate::StampRequest(command);
    MessageStore.Append({.Kind = TMessageKind::RetrieveGuestDetails,
                         .Automate = TAutomateNumber::SearchProfiles,
                         .Client = ProfileClient,
                         .Command = command.Str()});
}

}  // namespace orvan
