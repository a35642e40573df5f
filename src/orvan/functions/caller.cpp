/*
 * Reads from a request's parameters which till sent it, over which connection and under which
 * transaction number, and carries that identity through a message. OfRequest never refuses; it
 * turns unusable text into 0 or -1, and Check, called afterwards, throws for those values. WriteTo
 * and OfCommand are a pair whose keys and types must stay in step, since the answer finds its way
 * back by them.
 */
#include "orvan/functions/caller.h"

#include "base/xml/xml_flags.h"
#include "model/packet_data.h"
#include "orvan/functions/http_framing.h"
#include "orvan/functions/http_templates.h"
#include "orvan/functions/refusal.h"

namespace orvan {
namespace {

constexpr uint32_t DefaultSource = 1;
// The highest 32-bit value is itself refused: 4294967294 passes, 4294967295 does not.
constexpr int64_t LastTransaction = UINT32_MAX - 1;

}  // namespace

TCaller TCaller::OfRequest(const TPacketData& request) {
    // Read as it stands, a number that is not whole would be another request's. One with digits that do not make a
    // number counts as one that no transaction number has.
    const xstring transaction = request.Parameters.Get(TRequestParameter::Transaction);
    TCaller caller{request.Source, ReadNumberIfAny<int64_t>(transaction).value_or(-1)};
    const xstring origin = request.Parameters.Get(TRequestParameter::Outlet);
    // "5:12" gives outlet 5 and source 12, while "5:" gives outlet 5 and no source. With "5:x"
    // HasSource is true and Source is 0, which Check refuses instead of falling back to the
    // outlet.
    const xstring source = origin.empty() ? xstring(DefaultSource) : origin.After(":");
    caller.Outlet = ReadWholeNumber<uint32_t>(xstring(origin).TruncateAt(":")).value_or(0);
    caller.Source = ReadWholeNumber<uint32_t>(source).value_or(0);
    caller.HasSource = !source.empty();
    caller.ConnectionToken = request.ConnectionToken;
    return caller;
}

void TCaller::Check() const {
    using enum TFunctionError;
    if (Transaction == 0)
        throw TRefusal(BadTransaction, "Header of function request requires a numeric transaction number");
    if (HasSource && Source == 0)
        throw TRefusal(BadOrigin, "Header of function request requires a numeric transaction source number");
    if (!HasSource && Outlet == 0)
        throw TRefusal(BadOrigin,
                       "Header of function request requires a numeric (transaction numbering) outlet number");
    // Comes last, so an unreadable transaction number, held as -1, is reported only when the
    // origin is usable.
    if (Transaction < 0 || Transaction > LastTransaction)
        throw TRefusal(BadTransaction, "Transaction number violate data type (four byte unsigned integer)");
}

void TCaller::WriteTo(TXmlFlags& command) const {
    command.AddUInt("OL", Outlet);
    command.AddUInt("DN", Connection);
    command.AddInt64("ID", Transaction);
    command.AddUInt("SC", Source);
    command.AddInt("HS", HasSource);
    command.AddUInt("CT", ConnectionToken);
}

TCaller TCaller::OfCommand(const TXmlFlags& command) {
    return {.Connection = command.GetUInt("DN"),
            .Transaction = command.GetInt64("ID"),
            .Outlet = command.GetUInt("OL"),
            .Source = command.GetUInt("SC"),
            .HasSource = command.GetBool("HS"),
            .ConnectionToken = command.GetUInt("CT")};
}

}  // namespace orvan
