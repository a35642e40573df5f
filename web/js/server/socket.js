import { Events, emit } from "./events.js";
import { accepted, unreachable } from "./failure.js";
import { session, sessionId } from "./session.js";

const ANSWER_LIMIT_MS = 30_000;

let socket = null;
let questions = 0;
const waiting = new Map(); // by tag: the function that settles the question

export function isConnected() {
  return socket?.readyState === WebSocket.OPEN;
}

/** Opens the websocket. Needs the token of "kiv.json". */
export function connect() {
  return new Promise((resolve, reject) => {
    socket = new WebSocket(`ws://${location.host}/kiv/ws?s=${sessionId()}`);
    socket.onmessage = ({ data }) => receive(JSON.parse(data));
    socket.onclose = () => reject(unreachable());
    socket.onopen = () => {
      socket.onclose = closed;
      resolve();
      emit(Events.connected);
    };
  });
}

export function send(event, members = {}) {
  if (!isConnected()) throw unreachable();
  socket.send(JSON.stringify({ ...members, event, s: sessionId(), t: session.account.token }));
}

/** Sends an event and resolves to its answer, which is the message itself with more members. */
export function exchange(event, members = {}) {
  // Other pages are shown some of our messages, so the tag must be ours alone.
  const tag = `${session.account.peer}/${++questions}`;
  return new Promise((resolve, reject) => {
    send(event, { ...members, tag });
    const settle = (answer) => {
      clearTimeout(timer);
      waiting.delete(tag);
      if (answer) resolve(answer);
      else reject(unreachable());
    };
    const timer = setTimeout(giveUp, ANSWER_LIMIT_MS);
    waiting.set(tag, settle);
  });
}

/** As `exchange`, but a refusal is a Failure. */
export async function ask(event, members) {
  return accepted(await exchange(event, members));
}

/** The "path" by which events name a table. */
export function tablePath(resource) {
  return `/kiv/api/v1/db/${resource}`;
}

function receive(message) {
  waiting.get(message.tag)?.(message);
  emit(message.event, message);
}

/** A cut cable or a frozen machine closes nothing, and the page would show the last good state for ever. */
function giveUp() {
  socket.onclose = null;
  socket.close();
  closed();
}

function closed() {
  for (const settle of waiting.values()) settle();
  emit(Events.disconnected);
}
