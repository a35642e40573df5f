#pragma once

#include "base/text/xstring.h"
#include "base/time/xtime.h"
#include "base/xml/xml_flags.h"
#include "model/reservation.h"

namespace orvan {

/// All that the interface knows of a guest.
struct TReservationData : TReservation {
    xstring RoomName;
    xstring DisplayName;
    bool InHouse = false;
    bool Master = false;  ///< Every occupied room has one master guest.
    int WakeTries = 0;
    int WakeNumber = 0;
    xtime WakeUpTime;  ///< Invalid without a wake-up call.
    int Caller = 0;    ///< The PMS station that caused the last change.
    TXmlFlags Flags;   ///< The PMS's fields by code; a changed field keeps its last value under "PREVIOUS_" + code.

    xstring GetFlagsText() const { return Flags.Str(); }
};

}  // namespace orvan
