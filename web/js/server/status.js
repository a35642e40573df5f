import { Events, emit, on } from "./events.js";
import { quietly } from "./failure.js";
import { ask } from "./socket.js";

export const Interface = Object.freeze({ inactive: 1, active: 2, stopped: 3 });

/** The latest word on the interface and its links, the other users and the table checks. See `Events.statusChanged`. */
export const status = { state: {}, connectorVersion: "", peers: [], findings: [] };

const STATE_CHANGES = [
  Events.peerControls,
  Events.activate,
  Events.deactivate,
  Events.stop,
  Events.restart,
  Events.pmsLost,
  Events.pmsDetected,
  Events.webPortChanged, // comes in place of the first detection
  Events.connectorLost,
  Events.connectorAttached,
  Events.deviceStatesChanged,
];
const PEER_CHANGES = [Events.peerArrived, Events.peerDisconnected, Events.endSession, Events.peerChangedData];

export function isActive() {
  return status.state.interface === Interface.active;
}

/** The list in a "check" member, which is true when nothing was found. */
export function findingsOf({ check }) {
  return Array.isArray(check) ? check : [];
}

export function takeState({ state, nvia }) {
  status.state = state;
  status.connectorVersion = nvia?.version ?? "";
  emit(Events.statusChanged);
}

export async function refreshState() {
  takeState(await ask(Events.state));
}

export async function refreshAll() {
  const answer = await ask(Events.refresh);
  status.peers = answer.peers ?? [];
  status.findings = findingsOf(answer);
  takeState(answer);
}

async function announce() {
  const answer = await ask(Events.announce);
  if (answer.dirty) return refreshAll();
  status.findings = findingsOf(answer);
  return refreshState();
}

export function watchStatus() {
  on(Events.connected, () => quietly(announce));
  on(Events.disconnected, () => emit(Events.statusChanged));
  on(STATE_CHANGES, () => quietly(refreshState));
  on(PEER_CHANGES, () => quietly(refreshAll));
}
