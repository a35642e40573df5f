#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "base/text/xstring.h"
#include "model/reservation.h"

namespace orvan {

class TSQLInhouseState;
class TSQLMappings;
class XXML;
struct TUserDefinedField;

/// The tills' look-ups of guests in house. They are answered from the interface's own tables, without the PMS.
class TReservationSearch {
public:
    using TReservations = std::vector<TReservation>;

    /// With `wildcardSearch`, an empty name finds everyone.
    TReservationSearch(const TSQLInhouseState& inhouse, const TSQLMappings& mappings, bool wildcardSearch)
        : Inhouse(inhouse), Mappings(mappings), WildcardSearch(wildcardSearch) {}

    // Each takes the body of its request, and throws a TRefusal for one that it cannot use. Only the search by name
    // takes longer with more guests.

    TReservations Validate(const XXML& body) const;
    TReservations FindByRoom(const XXML& body) const;
    TReservations FindByKey(const XXML& body) const;
    TReservations FindByName(const XXML& body) const;

    /// The body of the answer. A guest with an amount that does not read whole is described as blocked, without that
    /// amount, and the flag is added to `refusals`.
    XXML Describe(std::span<const TReservation> reservations, std::span<const TUserDefinedField> userFields,
                  std::vector<xstring>& refusals) const;

private:
    bool IsRoom(std::string_view vantorRoom) const;
    /// The room as the tills know it. Throws the refusal of a search when the mappings cannot be read.
    xstring DeviceRoom(std::string_view vantorRoom) const;

    const TSQLInhouseState& Inhouse;
    const TSQLMappings& Mappings;
    const bool WildcardSearch;
};

}  // namespace orvan
