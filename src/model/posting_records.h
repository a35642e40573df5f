#pragma once

#include "base/text/xstring.h"
#include "base/time/xtime.h"
#include "model/amount.h"

namespace orvan {

/// One posting of a receipt on its way into the message store.
struct TPostingMessage {
    int MessageID = 0;  ///< The message kind (`TMessageKind`), named after its column; no id.
    int Client = 0;
    int Automate = 0;
    int QueueClient = 0;
    int ResNo = 0;
    int TransactionKey = 0;  ///< Shared by the postings that must stay in order. Not stored.
    int Sequence = 0;        ///< The place within that transaction. Stored only inside the command.
    xstring Command;
};

/// A posting that the PMS has booked.
struct TPostedItem {
    TAmount Amount;
    int Quantity = 0;
    int VantorRef = 0;  ///< The PMS's reference of the booking.
    xtime Time;         ///< Invalid means now.
    xstring Command;
};

}  // namespace orvan
