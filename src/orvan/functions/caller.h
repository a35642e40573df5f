#pragma once

#include <cstdint>

namespace orvan {

class TXmlFlags;
struct TPacketData;

/// Who has called a function, and where the answer goes. A till numbers its requests either by source or by outlet.
struct TCaller {
    uint32_t Connection = 0;  ///< A source id.
    int64_t Transaction = 0;
    uint32_t Outlet = 0;
    uint32_t Source = 0;
    bool HasSource = false;
    /// Of the connection; an answer is not given to a later one with the same number.
    uint32_t ConnectionToken = 0;

    /// From the packet of any request template. A request that names neither source nor outlet comes from source 1.
    static TCaller OfRequest(const TPacketData& request);

    /// Throws a TRefusal unless the transaction and the origin are usable numbers.
    void Check() const;

    /// The source if there is one, else the outlet.
    uint32_t GetOrigin() const { return HasSource ? Source : Outlet; }

    // A message carries the caller to the automate that answers later.

    void WriteTo(TXmlFlags& command) const;
    static TCaller OfCommand(const TXmlFlags& command);
};

}  // namespace orvan
