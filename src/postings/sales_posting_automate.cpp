/*
 * Gives the automates for sold goods their common ground: each start of a message copies the
 * engine's current settings before StartSale runs, and the texts are later built from that copy.
 */
#include "postings/sales_posting_automate.h"

#include "base/exception.h"
#include "engine/context.h"
#include "postings/pos_posting.h"
#include "postings/posting_command.h"

namespace orvan {
namespace {

constexpr platform::TTimeout HelperIdleTimeout = 5min;
constexpr int LastInvoice = 5;

}  // namespace

TSalesPostingAutomate::TSalesPostingAutomate(TDispatcher& dispatcher, const TPosPosting& engine, int number,
                                             int automateClass, std::string_view name)
    : TPostingAutomate(dispatcher, number, automateClass, name), Tables(engine.GetTables()), Engine(engine) {
    // GetTextSource dereferences the tables without a test of its own.
    MY_ASSERT(Tables);
}

void TSalesPostingAutomate::StartPosting() {
    Settings = Engine.GetSettings();
    StartSale();
}

void TSalesPostingAutomate::OpenFailureLog() {
    FailLogMask = AddFailureLog(Instance);
}

void TSalesPostingAutomate::ShortenIdleTimeOfHelpers() {
    if (AutomateClass > FirstAutomateClass)
        IdleTimeout = HelperIdleTimeout;
}

TTextSource TSalesPostingAutomate::GetTextSource() const {
    return {BufferedCommand, BufferedMessage->ResNo, Settings, *Tables};
}

bool TSalesPostingAutomate::HasInvoice() const {
    const int invoice = BufferedCommand.GetInt(key::PmsInvoice);
    // 0 is a valid bill, so the value alone could not tell bill 0 from a missing key. Bills 0 to 5
    // pass; -1 and 6 do not.
    return BufferedCommand.Exist(key::PmsInvoice) && invoice >= 0 && invoice <= LastInvoice;
}

}  // namespace orvan
