#pragma once

#include <string_view>

#include "postings/pos_receipt.h"

namespace orvan {

class TInstanceContext;
class XXML;

/// What an invoice is sent for.
struct TInvoiceCall {
    std::string_view Function;   ///< The name of the request's template.
    bool VoucherReopen = false;  ///< A payment by voucher may be taken back.
};

/// The receipt that the body of a CloseInvoice or ReOpenInvoice asks to book; for the latter it is negated already.
/// Throws a TRefusal for the first fault of the invoice. Writes nothing.
TPosReceipt ReadInvoice(TInstanceContext& instance, const XXML& body, const TInvoiceCall& call);

}  // namespace orvan
