import * as api from "../server/api.js";
import { Events, on } from "../server/events.js";
import { onFailure } from "../server/failure.js";
import { send } from "../server/socket.js";
import { confirmed } from "../ui/dialog.js";
import { fill, h } from "../ui/dom.js";
import { byteSize } from "../ui/format.js";
import { icon } from "../ui/icons.js";
import { card, facts, notice, progress, toast } from "../ui/widgets.js";

const ENDINGS = [".import", ".export", ".zip", ".kiv"];
const USED_NAMES = /\.(import|export)$|^gui\.kiv$|^orvan(-4\..*)?\.zip$/i;
const STORED = 200;

const REFUSALS = new Map([
  [403, "Orvan does not take a file of this name."],
  [406, "The file is too large, or did not arrive whole."],
  [500, "Orvan could not write the file."],
]);

/** The server's notice of an arrival does not name the file. */
let lastSent = "";

/**
 * The files of one kind that wait on the server. Its confirmation takes them all, also one that was declined before,
 * so the question names each.
 */
class WaitingFiles {
  #names = new Set();

  async confirm(label, consequence, event) {
    this.#names.add(lastSent);
    const names = new Intl.ListFormat("en").format([...this.#names].map((name) => `“${name}”`));
    const earlier = this.#names.size > 1 ? "What you uploaded earlier is still waiting, and is taken too. " : "";
    const taken = await confirmed(`${label} ${names}?`, earlier + consequence, label, () => send(event));
    if (taken) this.#names.clear();
    return taken;
  }
}

/** Asks whether to use a file when the server says it has arrived, whichever page is open by then. */
export function confirmUploads() {
  const [imports, updates] = [new WaitingFiles(), new WaitingFiles()];
  on(Events.importUploaded, () =>
    imports.confirm("Import", "An import changes the database, and may replace whole tables.", Events.import),
  );
  on(Events.importStarted, () => toast("info", "An import has started."));
  // The number of files that were not imported, or -1 when the import could not run.
  on(Events.import, ({ data }) =>
    data === 0
      ? toast("good", "The import is done.")
      : toast("bad", "The import did not take every file. The log tells why."),
  );
  on(Events.updateUploaded, async () => {
    if (await updates.confirm("Install", "Orvan may restart, and you will have to log in again.", Events.update))
      toast("info", "The update was handed over. The log tells how it went.");
  });
}

/** What became of the last import, in words for the upload page. The number of files not imported, or -1. */
function importOutcome(notTaken) {
  if (notTaken === 0) return notice("good", `The import of ${lastSent} is done.`);
  return notice(
    "bad",
    notTaken < 0
      ? `The import of ${lastSent} could not run. The log tells why.`
      : `The import of ${lastSent} did not take every file. A file whose script failed is renamed to end in “.failed”; the log and the problems on the dashboard tell why.`,
  );
}

function arrival({ name, size }) {
  return USED_NAMES.test(name)
    ? notice("good", `${name} (${byteSize(size)}) has arrived.`)
    : notice("warn", `${name} is stored in “download”, but is not installed: an update must be named as below.`);
}

export async function upload(view) {
  const state = h("div.outcome", { role: "status" });

  async function transfer(file) {
    if (!ENDINGS.some((ending) => file.name.toLowerCase().endsWith(ending))) return notice("bad", REFUSALS.get(403));
    const bar = progress(`Sending ${file.name}…`);
    fill(state, bar);
    lastSent = file.name;
    const status = await api.upload(file, (share) => (bar.control.value = share));
    return status === STORED
      ? arrival(file)
      : notice("bad", REFUSALS.get(status) ?? `The upload failed with status ${status}.`);
  }

  async function onchange({ target: input }) {
    const [file] = input.files;
    if (!file) return;
    input.disabled = true;
    fill(state, await transfer(file).catch(onFailure(({ message }) => notice("bad", message))));
    input.value = "";
    input.disabled = false;
  }

  // The answers come to whichever page is open, and the toasts pass; this page keeps the outcome.
  view.on(Events.importStarted, () => fill(state, notice("info", `The import of ${lastSent} has started.`)));
  view.on(Events.import, ({ data }) => fill(state, importOutcome(data)));
  view.reload = () => {};
  // The input covers the whole zone, and so takes dropped files by itself.
  const zone = h(
    "label.dropzone",
    icon("upload"),
    h("strong", "Choose a file, or drop it here"),
    h("input", { type: "file", accept: ENDINGS.join(), onchange }),
  );
  return h(
    "div.narrow",
    card(
      { title: "Imports and updates", text: "You are asked before a file is used." },
      h("div.stack.padded", zone, state),
      facts([
        ["*.import, *.export", "Tables or settings to import"],
        ["orvan.zip", "A new version of the program"],
        ["gui.kiv", "A new version of these pages"],
      ]),
    ),
  );
}
