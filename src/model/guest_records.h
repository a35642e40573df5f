#pragma once

#include <cstdint>

#include "base/text/xstring.h"
#include "base/time/xtime.h"
#include "model/amount.h"

namespace orvan {

/// A guest's next wake-up call.
struct TGuestWakeup {
    int Client = 0;
    int WakeTries = 0;
    int ResNo = 0;
    int WakeNumber = 0;  ///< Given by the PMS; 0 until it has answered.
    xtime WakeUpTime;    ///< Invalid when there is no call.

    void Clear() { *this = {}; }
};

/// A message that the reception holds for a guest.
struct TGuestMessage {
    int Client = 0;
    int ResNo = 0;
    int Number = 0;  ///< Given by the PMS; unique within the client.
    bool Sent = false;
    bool Read = false;
    xstring Text;
    uint32_t Hash = 0;  ///< Of the text, to notice that it changed.
    xtime TimeStamp;
};

/// A key card of a reservation.
struct TGuestCard {
    int Client = 0;
    int ResNo = 0;
    xstring CardIdentifier;

    bool operator==(const TGuestCard&) const = default;
};

/// One line of a guest's bill.
struct TGuestInvoiceLine {
    int Client = 0;
    int ResNo = 0;
    int Type = 0;
    int MainGroup = 0;
    bool Payment = false;
    xtime Date;
    xstring Text;
    xstring Currency;
    TAmount Amount;
};

/// A telephone extension of a room.
struct TExtensionInfo {
    xstring Extension;
    bool Wakeup = false;  ///< Receives the room's wake-up calls.
    bool Switch = false;  ///< Is opened at check-in and barred at check-out.
    bool Lamp = false;    ///< Has a message lamp.
    int Groups = 0;
    int CCT = 0;

    bool operator==(const TExtensionInfo&) const = default;
};

}  // namespace orvan
