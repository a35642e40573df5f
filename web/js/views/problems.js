import { link } from "../server/api.js";
import { Events } from "../server/events.js";
import { accepted } from "../server/failure.js";
import { ask, exchange, tablePath } from "../server/socket.js";
import { confirmed } from "../ui/dialog.js";
import { h, update } from "../ui/dom.js";
import { storedTime } from "../ui/format.js";
import { badge, button, card, downloadLink, emptyState, iconButton, notice } from "../ui/widgets.js";
import { goTo, understand } from "./troubles.js";

const path = tablePath("kiv-message");

/** Tone and caption by the stored level. */
const LEVELS = new Map([
  ["KivError", ["bad", "Error"]],
  ["exception", ["bad", "Exception"]],
  ["alert", ["warn", "Alert"]],
  ["info", ["info", "Info"]],
]);

function nowEntry({ tone, text, details = [], page }) {
  return h(
    "li",
    h(
      "div",
      h("div.meta", badge(tone, "Now")),
      h("p", text),
      details.map((detail) => h("p.muted", detail)),
      page && h("div.actions", goTo(page)),
    ),
  );
}

/**
 * The dashboard's card of what is wrong now and what went wrong before: its `element`; `load`, which reads the error
 * list; and `show`, which draws what is wrong now (see `currentProblems`) above it.
 */
export function problems(view) {
  const actions = h("div");
  const now = h("div");
  const list = h("div");

  const remove = (what) => ask(Events.write, { path, ...what }).then(load);

  function entry({ id, attributes: { level, text, time } }) {
    const dismiss = () => confirmed("Clear this entry?", text, "Clear", () => remove({ delete: [Number(id)] }));
    const { page, advice, mended } = understand(String(text));
    return h(
      `li${mended ? ".mended" : ""}`,
      { "data-id": id },
      h(
        "div",
        h(
          "div.meta",
          badge(...(LEVELS.get(level) ?? ["warn", level])),
          mended && badge("good", "Mended"),
          h("time", storedTime(time)),
        ),
        h("p", text),
        advice && h("p.muted", advice),
        page && !mended && h("div.actions", goTo(page)),
      ),
      iconButton("close", "Clear", dismiss),
    );
  }

  function tooLong() {
    const exported = downloadLink("Export", link("export/kiv-message/problems.xls"), "problems.xls");
    return emptyState(
      "warning",
      "Too many entries to list",
      "Export them to read them, then clear the list.",
      exported,
    );
  }

  let listed = []; // null when the server would not list them

  function drawHistory() {
    if (!listed) update(list, tooLong());
    else if (listed.length) update(list, h("ul.problems", listed.map(entry)));
    else update(list, emptyState("check", "The list of errors is empty", "Errors and alerts are listed as they happen."));
  }

  /** Draws what is wrong now, or null while that is unknown, and marks what is mended in the list. */
  function show(current) {
    if (!current) update(now, notice("plain", "Orvan does not answer, so what is wrong now is unknown."));
    else if (current.length) update(now, h("ul.problems.now", current.map(nowEntry)));
    else update(now, notice("good", "Nothing is wrong now."));
    drawHistory();
  }

  // Only what the user has seen is cleared: an entry that arrives during the question stays.
  function clearAll() {
    const what = listed ? { delete: listed.map(({ id }) => Number(id)) } : { deleteAll: true };
    return confirmed("Clear the list?", "Waiting messages are not affected.", "Clear all", () => remove(what));
  }

  async function load() {
    const answer = await exchange(Events.read, { path });
    // Any other refusal has a result code in place of the event.
    const isTooLong = !answer.success && answer.event === Events.read;
    listed = isTooLong ? null : accepted(answer).data.reverse();
    update(actions, listed?.length !== 0 && button("Clear all", clearAll, { kind: "quiet" }));
    drawHistory();
  }

  view.on(Events.alert, load);
  const element = card(
    { title: "Problems", actions },
    h("div.padded", now),
    h("h3.subtitle", "Errors and alerts, the latest first"),
    list,
  );
  return { element, load, show };
}
