import { fileLink, get } from "../server/api.js";
import { Events } from "../server/events.js";
import { Results, onFailure, quietly } from "../server/failure.js";
import { FileTail } from "../server/file_tail.js";
import { readFragment, session } from "../server/session.js";
import { send } from "../server/socket.js";
import { fill, h } from "../ui/dom.js";
import { Field } from "../ui/field.js";
import { baseName, byteSize, localTime } from "../ui/format.js";
import { icon } from "../ui/icons.js";
import { button, card, downloadLink, emptyState, iconButton, notice, progress } from "../ui/widgets.js";
import { findLines, showLines } from "./search.js";

const TAIL_BYTES = 128 * 1024;
const KEPT_CHARACTERS = 1024 * 1024;

const isText = (name) => /\.(log|txt)$/i.test(name);

async function listLogs() {
  const noFolderYet = (failure) => {
    if (failure.code !== Results.invalidResource) throw failure;
    return {};
  };
  const { data } = await get("proxy/get/folder/", { f: `${session.meta.path}logs/` }).catch(noFolderYet);
  return data?.[0]?.children ?? [];
}

function fileTree(nodes, open) {
  const details = ({ st_mtime: time, st_size: size }) => `${localTime(new Date(time * 1000))} · ${byteSize(size)}`;
  const draw = (node) => {
    if (!node.dl) return h("details", h("summary", icon("folder"), node.name), fileTree(node.children ?? [], open));
    const content = h("span", node.name, node.st_mtime && h("small", details(node)));
    return isText(node.name)
      ? h("button", { type: "button", onclick: () => open(node.id) }, icon("file"), content)
      : h("a", { href: fileLink(node.id), download: node.name }, icon("download"), content);
  };
  return h("div.tree", nodes.map(draw));
}

/** Shows the end of one file: the `element`, and `read`, which adds what is new. */
function viewer(file, liveSwitch) {
  const tail = new FileTail(file, TAIL_BYTES);
  const failure = h("div");
  const text = new Text();
  const output = h("pre.terminal", { tabindex: "0", role: "log", "aria-live": "off", "aria-label": "Lines" }, text);
  let reading = Promise.resolve();
  let queued = false;

  async function readMore() {
    queued = false;
    const { text: added, restarted } = await tail.read();
    const atEnd = output.scrollHeight - output.scrollTop - output.clientHeight < 8;
    if (restarted) text.data = added;
    else text.appendData(added);
    text.deleteData(0, Math.max(0, text.length - KEPT_CHARACTERS));
    if (restarted || atEnd) output.scrollTop = output.scrollHeight;
    fill(failure);
  }

  // However many events come during a read, one more read follows it.
  function read() {
    if (!queued)
      reading = reading.then(readMore).catch(onFailure(({ message }) => fill(failure, notice("warn", message))));
    queued = true;
    return reading;
  }

  const actions = [
    liveSwitch,
    iconButton("refresh", "Reload", read),
    downloadLink("Download", fileLink(file), baseName(file)),
  ];
  return { element: card({ title: baseName(file), actions }, failure, output), read };
}

/** The fragment that opens this page on the lines of a file that hold the text. */
export function logLines(file, text) {
  return `logs?${new URLSearchParams({ file, find: text })}`;
}

/** Only those lines of the file, as `logLines` asks. */
function linesHolding(file, text, showAll) {
  const body = h("div.lines", progress("Reading…"));
  // The log is written a moment after the error list, and a file that does not exist yet has no line. One that is too
  // large to be searched says so, with its reason.
  const read = () =>
    findLines(file, text).catch((failure) => {
      if (failure.code !== Results.invalidResource || failure.hint) throw failure;
      return [];
    });
  const look = () =>
    read()
      .then((lines) => fill(body, lines.length ? showLines(lines, file, text) : nothing()))
      .catch(onFailure(({ message }) => fill(body, notice("bad", message))));
  const nothing = () =>
    emptyState(
      "search",
      "No line holds it",
      "It may not be written yet, or it has been archived since: then search the logs for it.",
      button("Look again", look),
    );
  look();
  const actions = button("Show the whole file", showAll);
  return card({ title: baseName(file), text: `Its lines that hold “${text}”`, actions }, body);
}

export async function logs(view) {
  const { logFile } = session.meta;
  const live = new Field({ label: "Live", type: "switch", value: true });
  const pane = h("div.pane");
  const files = h("div");
  let shown = null;

  function open(file) {
    shown = viewer(file, live.element);
    fill(pane, shown.element);
    shown.read();
  }

  const subscribe = () => send(Events.liveLog, { state: live.value && !view.closed });
  view.reload = async () => {
    const nodes = await listLogs();
    fill(files, fileTree([...(logFile ? [{ id: logFile, name: baseName(logFile), dl: true }] : []), ...nodes], open));
    subscribe();
  };
  await view.reload();
  view.onClose(() => send(Events.liveLog, { state: false }));
  view.on(Events.logChanged, () => live.value && shown?.read());
  live.input.addEventListener("change", () => quietly(subscribe));

  const { file, find } = Object.fromEntries(new URLSearchParams(readFragment().reason));
  if (find) fill(pane, linesHolding(file, find, () => open(file)));
  else if (logFile) open(logFile);
  else fill(pane, card({}, emptyState("file", "Choose a file")));
  return h(
    "div.columns.logs",
    card({ title: "Files", actions: iconButton("refresh", "Reload the list", view.reload) }, files),
    pane,
  );
}
