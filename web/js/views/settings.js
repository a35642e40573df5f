import { get, post } from "../server/api.js";
import { session } from "../server/session.js";
import { refreshState } from "../server/status.js";
import { followTo } from "../shell/connection.js";
import { h, update } from "../ui/dom.js";
import { form } from "../ui/form.js";
import { count } from "../ui/format.js";
import { tabs } from "../ui/tabs.js";
import { button, notice, toast } from "../ui/widgets.js";
import { drawTab, linkSwitches } from "./settings_form.js";

const STATION = "System-StationNumber";
const WEB_PORT = "WebAccess-Port";

function firstSteps(wasNew) {
  if (!Number(session.meta.stationID))
    return notice(
      "info",
      "Welcome. Enter the address of the PMS and the station ID under ComServer, and the address and port of the " +
        "connector under nVia, then save.",
    );
  return (
    wasNew &&
    notice(
      "good",
      "Next, choose how the tills reach Orvan.",
      h("a.button.plain", { href: "#config-device" }, "Open devices"),
    )
  );
}

export async function settings(view) {
  const {
    meta: [{ items }],
  } = await get("interface/config/");
  const pages = items.map(drawTab);
  const entries = pages.flatMap((page) => page.entries);
  const fields = entries.map(({ field }) => field);
  const applySwitches = linkSwitches(entries);
  const pager = tabs(pages);

  const wasNew = !Number(session.meta.stationID);
  const guide = h("div");
  const summary = h("span.muted.summary");
  const changed = () => fields.filter((field) => field.changed).length;
  view.hasUnsavedChanges = () => changed() > 0;

  function draw() {
    applySwitches();
    update(guide, firstSteps(wasNew));
    summary.textContent = changed() ? `${count(changed(), "unsaved change")}` : "No unsaved changes";
  }

  function discard() {
    for (const field of fields) field.reset();
    draw();
  }

  // Only changed settings are sent: each one that arrives may restart the interface.
  async function submit(values) {
    if (!changed()) return;
    await post("interface/config/", { data: Object.entries(values).map(([id, value]) => ({ [id]: value })) });
    for (const field of fields) field.markSaved();
    session.meta.stationID = values[STATION] ?? session.meta.stationID;
    if (values[WEB_PORT]) followTo(values[WEB_PORT]);
    draw();
    toast("good", "The settings were saved.");
    await refreshState();
  }

  const element = form({
    fields,
    submit,
    label: "Save",
    onlyChanged: true,
    content: pager.element,
    actions: [summary, button("Discard", discard)],
    reveal: (field) => pager.reveal(field.element),
  });
  element.classList.add("settings");
  element.addEventListener("input", draw);
  draw();
  return [guide, element];
}
