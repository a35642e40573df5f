#pragma once

#include "base/text/xstring.h"

namespace orvan {

/// Names a reservation. Its number is unique within a client (a hotel); 0 means none.
struct TReservation {
    static constexpr int NoState = -1;

    int ResNo = 0;
    int Client = 0;
    int State = NoState;  ///< What the PMS reported with a check-out.
    int Sequence = 0;     ///< The guest's place among those who share the room, from 1; 0 when unknown.

    bool operator==(const TReservation&) const = default;
};

/// Names a room. Its name is unique within a client.
struct TClientRoom {
    int Client = 0;
    xstring RoomName;

    bool operator==(const TClientRoom&) const = default;
};

}  // namespace orvan
