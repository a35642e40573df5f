#pragma once

#include <json/value.h>

namespace orvan {

/// The "event" of a websocket message. Numbers above 11000 are those of TTrigger.
enum class TGUIEvent {
    // From a page. An answer carries the same number.
    Announce = 1,
    InterfaceState = 2,
    Refresh = 3,
    ConnectorVersion = 5,
    ConnectorHost = 6,
    ConnectLink = 7,
    ConnectorPorts = 8,
    DbRead = 10,
    HandlerStates = 12,
    DbWrite = 13,
    DbCheck = 14,
    LiveLog = 15,
    Command = 16,
    Relay = 17,
    Reserved18 = 18,
    Reserved19 = 19,
    Features = 20,
    Reserved22 = 22,
    EndSession = 91,  ///< Also tells the other pages.

    // To a page.
    PeerControlsInterface = 4,
    InvalidSession = 9,
    PeerChangedData = 11,
    ImportStarted = 21,
    PeerAnnounced = 90,
    PeerDisconnected = 92,
    UpdateUploaded = 93,
    ImportUploaded = 94,
    Snapshot = 2001,
};

/// The message, by default an empty one, as that event.
inline Json::Value AsEvent(TGUIEvent event, Json::Value message = {}) {
    message["event"] = static_cast<int>(event);
    return message;
}

}  // namespace orvan
