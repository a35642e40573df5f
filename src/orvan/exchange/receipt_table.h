#pragma once

#include "postings/pos_receipt.h"

namespace orvan {

class TSQLMappings;
class TSQLPOS;
class TXmlNode;
class XXML;

/// One "TH" element of a postings file: a receipt, which the log and the reader call a table. Its table number is
/// another thing, the field "TB" (`TPosInvoice::Table`).
struct TReceiptTable {
    /// Without the lines that count for nothing, and with the signs of a void turned already.
    TPosReceipt Receipt;
    /// One of its payments is set up to keep the whole receipt from the PMS.
    bool Excluded = false;
    /// Why the table cannot be booked as it stands: a number or an amount that cannot be read. Empty when it can.
    xstring Refusal;
    /// The table that the database could not read to book it, a mapping or a payment type; empty when all read. Such a
    /// table is no bad receipt: it is booked once the table reads.
    xstring ReadFailure;
};

TReceiptTable ReadReceiptTable(const XXML& document, const TXmlNode& table, const TSQLMappings& mappings,
                               const TSQLPOS& posTables);

}  // namespace orvan
