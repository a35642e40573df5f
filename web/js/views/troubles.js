// What is wrong now, why receipts wait, and what an entry of the error list asks for. The pages that mend a fault are
// named by their keys.
import { session } from "../server/session.js";
import { isActive, status } from "../server/status.js";
import { h } from "../ui/dom.js";
import { baseName } from "../ui/format.js";
import { logLines } from "./logs.js";
import { findTable } from "./table_catalog.js";

/** By the "kind" of a blocked posting target: what the PMS lacks, and the page that maps it. */
const TARGETS = {
  taa: { noun: "the article (TAA)", page: ["mapping-pg", "Map the product groups"] },
  payment: { noun: "the payment", page: ["mapping-payment", "Map the payments"] },
  cashRegister: { noun: "the cash register", page: ["mapping-cashregister", "Map the cash registers"] },
  price: { noun: "a price for the article (TAA)" },
  article: { noun: "", page: ["pos-article", "Define the articles"] },
};

/** Recognises the entries of the error list that a page can mend: the blocked target, and the page. */
const ENTRY_KINDS = [
  { pattern: /^For an article posting .* article number (\d+) no article is defined/, kind: "article" },
  { pattern: /\bThe TAA (\d+) assigned for an? article posting/, kind: "taa", page: TARGETS.article.page },
  { pattern: /\bThe TAA (\d+) assigned for /, kind: "taa" },
  { pattern: /\bThe Payment (\d+) assigned for /, kind: "payment" },
  { pattern: /\bThe Cash Register (\d+) assigned for /, kind: "cashRegister" },
  {
    // The fields of the posting close the text: "IN=12;OL=1;RM=101;WP=1,00". They lead to its line in the log.
    pattern: /failed finally.*?\. ((?:[A-Z]{2}=[^;]*;?)+)$/,
    page: (fields, text) => [logLines(failureLog(text), fields), `Show it in ${baseName(failureLog(text))}`],
    advice: (fields, text) => {
      const field = Object.fromEntries(fields.split(";").map((pair) => pair.split("=")));
      const what = [
        field.IN && `receipt ${field.IN}`,
        field.OL && `outlet ${field.OL}`,
        field.WP && `amount ${field.WP}`,
        field.RM && `room ${field.RM}`,
      ].filter(Boolean);
      const kept = baseName(failureLog(text));
      return `The PMS refused this posting for good: book it by hand (${what.join(", ")}). ${kept} keeps it.`;
    },
  },
  {
    // The error list keeps the quotes of the log as double ones.
    pattern: /remote monitor failed, error: .*(?:path: |- )["']([^"']*)["']/,
    page: ["config-device", "Set the exchange folder"],
    advice: (folder) =>
      `Orvan cannot watch “${folder}” at the connector. Edit the file device, and choose the folder where the tills ` +
      "write as its exchange folder: Orvan then takes their files from there.",
  },
];

/**
 * The log that keeps a posting's final failure: failpost.log for those of the tills, the main log for simple postings
 * and calls, which hold every one of theirs.
 */
function failureLog(text) {
  return /^(?:PBX|Simple) posting/.test(text) ? session.meta.logFile : `${session.meta.path}logs/failpost.log`;
}

/** No page frees a disk, which is the machine's: this says which one, and that nothing else need be done. */
const makeRoom = () => [
  `Make room on the disk that holds ${session.meta.path}. Orvan goes on by itself once there is room.`,
];

/**
 * By the "subject" of a trouble the server sees: what it keeps from the receipts in short, and the page that mends it
 * or else the `details` that say how.
 */
const TROUBLES = {
  activation: { short: "the interface could not be activated", page: ["config-kiv", "Check the settings"] },
  store: { short: "the database refuses to store; is the disk full?", details: makeRoom },
  watch: { short: "the exchange folder cannot be watched", page: ["config-device", "Set the exchange folder"] },
  pickUp: { short: "the postings file cannot be fetched", page: ["config-device", "Check the file device"] },
  held: { short: "a fetched postings file waits", page: ["setup-feature", "Check the features"] },
  exchange: { short: "the exchange folder is not that of its device", page: ["config-device", "Open devices"] },
  postingsOff: { short: "POS postings are switched off", page: ["setup-feature", "Check the features"] },
  unstored: { short: "a fetched postings file cannot be stored; is the disk full?", details: makeRoom },
};

const troubles = () => status.state.troubles ?? [];

export function goTo([key, label]) {
  return h("a.button.plain", { href: `#${key}` }, label);
}

/** "45 s", "12 min", "3 h 5 min" or "2 days". */
export function duration(seconds) {
  const minutes = Math.floor(seconds / 60);
  if (minutes < 1) return `${Math.max(0, Math.round(seconds))} s`;
  if (minutes < 60) return `${minutes} min`;
  if (minutes < 48 * 60) return `${Math.floor(minutes / 60)} h ${minutes % 60} min`;
  return `${Math.floor(minutes / 1440)} days`;
}

/** The time of day, by the browser's clock, that lies that many seconds back; with its date when that is not today. */
export function timeAgo(seconds) {
  const then = new Date(Date.now() - seconds * 1000);
  const clock = then.toLocaleTimeString("en-GB", { hour: "2-digit", minute: "2-digit" });
  return then.toDateString() === new Date().toDateString() ? clock : `${then.toLocaleDateString("en-CA")} ${clock}`;
}

const blockedTargets = () => (isActive() ? (status.state.blocked ?? []) : []);

function describeTarget({ kind, id }) {
  if (kind === "article") return `The interface has no article ${id}: its postings wait.`;
  return `The PMS lacks ${TARGETS[kind]?.noun ?? kind} ${id}: the postings to it wait.`;
}

/** Where the PMS is, since when it cannot be reached, and why. Empty while it is connected. */
export function pmsTrouble() {
  const { address = "", lostFor, reached, failure } = status.state.pms ?? {};
  if (!isActive() || status.state.comserver || lostFor === undefined) return [];
  return [
    reached
      ? `Lost since ${timeAgo(lostFor)}, at ${address}`
      : `Not reached at ${address} since ${timeAgo(lostFor)}; check the address and the port`,
    failure && `Last error: ${failure}`,
  ].filter(Boolean);
}

/**
 * What is wrong now, the worst first: { tone, text, details, page }. The device states are those of `readDeviceStates`.
 */
export function currentProblems(deviceStates) {
  const { comserver, nvia } = status.state;
  const problems = troubles().map(({ subject, text }) => {
    const { page, details } = TROUBLES[subject] ?? {};
    return { tone: "bad", text, details: details?.(), page };
  });
  if (isActive() && !comserver) {
    const reached = status.state.pms?.reached;
    problems.push({
      tone: "bad",
      text: "The PMS is not connected. Postings wait until it is back.",
      details: pmsTrouble(),
      page: !reached && ["config-kiv", "Check the PMS's address"],
    });
  }
  if (isActive() && !nvia) {
    problems.push({
      tone: "bad",
      text: "The connector is not connected. The tills' receipts wait at the tills.",
      page: ["config-kiv", "Check the connector's address"],
    });
  }
  for (const [id, { error }] of deviceStates) {
    if (error)
      problems.push({
        tone: "bad",
        text: `The connector has refused device ${id} (error ${error}).`,
        page: ["config-device", "Open devices"],
      });
  }
  for (const target of blockedTargets()) {
    problems.push({ tone: "bad", text: describeTarget(target), page: TARGETS[target.kind]?.page });
  }
  const doubtful = new Set(status.findings.map(({ attributes }) => findTable(attributes.source)).filter(Boolean));
  for (const { key, title } of doubtful) {
    problems.push({ tone: "warn", text: `The table “${title}” has rows that conflict.`, page: [key, "Show them"] });
  }
  return problems;
}

/** Why receipts wait, in short; empty when they do not. */
export function whyReceiptsWait() {
  const seen = troubles().map(({ subject }) => TROUBLES[subject]?.short ?? subject);
  if (!isActive()) return seen;
  const { comserver, nvia } = status.state;
  const blocked = blockedTargets();
  return [
    ...seen,
    !nvia && "the connector is not connected",
    !comserver && "the PMS is not connected",
    ...blocked.map(({ kind, id }) =>
      kind === "article" ? `article ${id} is not defined` : `the PMS lacks ${TARGETS[kind]?.noun ?? kind} ${id}`,
    ),
  ].filter(Boolean);
}

/** For an entry of the error list: { page, advice, mended } where known. */
export function understand(text) {
  for (const { pattern, kind, page, advice } of ENTRY_KINDS) {
    const match = pattern.exec(text);
    if (!match) continue;
    const isBlocked = blockedTargets().some((target) => target.kind === kind && String(target.id) === match[1]);
    return {
      page: (typeof page === "function" ? page(match[1], text) : page) ?? TARGETS[kind]?.page,
      advice: advice?.(match[1], text),
      // A restart forgets what was blocked, and a released target may be refused again, while the postings that
      // waited on it stay queued until they are booked: only an empty queue shows that it holds nothing back.
      mended: Boolean(kind) && isActive() && !isBlocked && status.state.oldestWaits === undefined,
    };
  }
  return {};
}
