/** The "event" of a websocket message. The server's side is src/gui/event.h and src/engine/trigger.h. */
export const Events = Object.freeze({
  announce: 1,
  state: 2,
  refresh: 3,
  peerControls: 4,
  connectorVersion: 5,
  connectorHost: 6,
  connectLink: 7,
  connectorPorts: 8,
  invalidSession: 9,
  read: 10,
  peerChangedData: 11,
  deviceStates: 12,
  write: 13,
  check: 14,
  liveLog: 15,
  command: 16,
  note: 17,
  features: 20,
  importStarted: 21,
  peerArrived: 90,
  endSession: 91,
  peerDisconnected: 92,
  updateUploaded: 93,
  importUploaded: 94,
  snapshot: 2001,
  logChanged: 11002,
  activate: 11101,
  deactivate: 11102,
  stop: 11103,
  backup: 11107,
  restart: 11108,
  devicesChanged: 11123,
  import: 11126,
  deviceFailed: 11128,
  deviceStatesChanged: 11136,
  update: 11301,
  webPortChanged: 13003,
  connectorLost: 15001,
  connectorAttached: 15002,
  pmsLost: 15003,
  pmsDetected: 15004,
  alert: 15100,

  // Raised by the page itself.
  connected: "connected",
  disconnected: "disconnected",
  statusChanged: "status changed",
});

const bus = new EventTarget();

export function emit(event, message = {}) {
  bus.dispatchEvent(new CustomEvent(String(event), { detail: message }));
}

/** Calls the listener with the message of that event, or of any in a list, until the signal aborts. */
export function on(events, listener, signal) {
  for (const event of [events].flat()) {
    bus.addEventListener(String(event), ({ detail }) => listener(detail), { signal });
  }
}
