import { get } from "../server/api.js";
import { Events, on } from "../server/events.js";
import { quietly } from "../server/failure.js";
import { goToLogin, session } from "../server/session.js";
import { connect, exchange, isConnected } from "../server/socket.js";
import { status, takeState } from "../server/status.js";
import { fill } from "../ui/dom.js";
import { notice } from "../ui/widgets.js";

const RETRY_MS = 1000;
const REGULAR_PORT = 7756;

/** Where the server has said it will listen next, and the reason to give at the login there. */
let move = null;
let stopping = false;
let loggingOut = false;

const pause = (milliseconds) => new Promise((resolve) => setTimeout(resolve, milliseconds));

function announce(tone, text) {
  fill(document.getElementById("connection"), text && notice(tone, text));
}

function announceAbsence() {
  if (stopping) announce("warn", "Orvan has been shut down. This page goes on when it is started again.");
  else if (!move && !loggingOut) announce("bad", "The connection to Orvan is lost. Trying again…");
}

async function open() {
  const answer = await get("kiv.json");
  Object.assign(session, { meta: answer.meta, account: answer.account, config: answer.config });
  status.peers = answer.account.peers ?? [];
  takeState(answer);
  await connect();
  stopping = false;
  announce();
}

function isAlive(origin) {
  return fetch(`${origin}/kiv/alive`, { cache: "no-store" }).then(
    ({ ok }) => ok,
    () => false,
  );
}

async function openPatiently() {
  for (;;) {
    if (move && (await isAlive(move.origin))) return goToLogin(move.reason, move.origin);
    await quietly(open);
    if (isConnected()) return;
    announceAbsence();
    await pause(RETRY_MS);
  }
}

/** This page has asked for the shutdown, so the closing socket need not bring the server's word of it. */
export function expectStop() {
  stopping = true;
}

/** Follows the server to that port once it has closed this one. */
export function followTo(port, reason = "moved") {
  if (String(port) === location.port) return;
  move = { origin: `http://${location.hostname}:${port}`, reason };
  announce("info", `Orvan is moving to port ${port}. This page follows in a few seconds.`);
}

export async function logOut(reason = "logout") {
  loggingOut = true;
  await quietly(() => exchange(Events.endSession));
  goToLogin(reason);
}

function logOutWhenIdle(milliseconds) {
  let timer;
  const restart = () => {
    clearTimeout(timer);
    timer = setTimeout(() => logOut("idle"), milliseconds);
  };
  for (const activity of ["pointerdown", "keydown", "wheel"]) addEventListener(activity, restart, { passive: true });
  restart();
}

/** Resolves when the session is set up and the websocket is open, and reopens that whenever it closes. */
export async function keepConnected() {
  on(Events.invalidSession, () => loggingOut || goToLogin("expired"));
  on(Events.webPortChanged, () => followTo(REGULAR_PORT, "detected"));
  on(Events.stop, () => (stopping = true));
  on(Events.disconnected, () => {
    announceAbsence();
    pause(RETRY_MS).then(openPatiently);
  });
  await openPatiently();
  if (session.account.autoLogout) logOutWhenIdle(session.account.autoLogout);
}
