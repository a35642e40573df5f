import { link } from "../server/api.js";
import { Events } from "../server/events.js";
import { accepted } from "../server/failure.js";
import { ask, exchange, tablePath } from "../server/socket.js";
import { confirmed } from "../ui/dialog.js";
import { h, update } from "../ui/dom.js";
import { storedTime } from "../ui/format.js";
import { badge, button, card, downloadLink, emptyState, iconButton } from "../ui/widgets.js";

const path = tablePath("kiv-message");

/** Tone and caption by the stored level. */
const LEVELS = new Map([
  ["KivError", ["bad", "Error"]],
  ["exception", ["bad", "Exception"]],
  ["alert", ["warn", "Alert"]],
  ["info", ["info", "Info"]],
]);

/** The dashboard's list of what went wrong: its `element`, and `load`, which fills it. */
export function problems(view) {
  const actions = h("div");
  const list = h("div");

  const remove = (what) => ask(Events.write, { path, ...what }).then(load);

  function entry({ id, attributes: { level, text, time } }) {
    const dismiss = () => confirmed("Clear this entry?", text, "Clear", () => remove({ delete: [Number(id)] }));
    return h(
      "li",
      { "data-id": id },
      h(
        "div",
        h("div.meta", badge(...(LEVELS.get(level) ?? ["warn", level])), h("time", storedTime(time))),
        h("p", text),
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
    if (!listed) update(list, tooLong());
    else if (listed.length) update(list, h("ul.problems", listed.map(entry)));
    else update(list, emptyState("check", "Nothing has gone wrong", "Errors and alerts appear here as they happen."));
  }

  view.on(Events.alert, load);
  return { element: card({ title: "Problems", actions }, list), load };
}
