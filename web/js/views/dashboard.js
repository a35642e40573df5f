import { Events } from "../server/events.js";
import { onFailure } from "../server/failure.js";
import { session } from "../server/session.js";
import { ask, isConnected, send, tablePath } from "../server/socket.js";
import { isActive, refreshAll, refreshState, status } from "../server/status.js";
import { expectStop } from "../shell/connection.js";
import { confirmed } from "../ui/dialog.js";
import { h, update } from "../ui/dom.js";
import { capitalise } from "../ui/format.js";
import { icon } from "../ui/icons.js";
import { button, card, emptyState, facts, notice, toast } from "../ui/widgets.js";
import { deviceBadge, readDevices, readDeviceStates } from "./device_list.js";
import { problems } from "./problems.js";
import { currentProblems, duration, goTo, pmsTrouble, timeAgo, whyReceiptsWait } from "./troubles.js";

/** No event tells of the queue, so it is asked for. */
const POLL_MS = 2000;

function controls() {
  const deactivate = () =>
    confirmed(
      "Deactivate the interface?",
      "No receipts are taken or posted until it is activated again, or Orvan is restarted. Waiting messages are kept.",
      "Deactivate",
      () => send(Events.deactivate),
    );
  const shutDown = () =>
    confirmed(
      "Shut Orvan down?",
      "The program ends, and these pages with it. It can only be started again on its machine.",
      "Shut down",
      () => {
        send(Events.stop);
        expectStop();
      },
    );
  // One asked for within minutes of the last is not written, which the answer says.
  const backUp = () =>
    ask(Events.backup)
      .then(() => toast("info", "The backup was requested. It will be listed under Logs."))
      .catch(onFailure(({ message }) => toast("warn", message)));
  // The server takes these from an admin only.
  const switches = session.account.admin && [
    button("Shut down", shutDown, { icon: "power" }),
    isActive()
      ? button("Deactivate", deactivate, { icon: "pause" })
      : button("Activate", () => send(Events.activate), { icon: "play", kind: "primary" }),
  ];
  return [button("Back up", backUp, { icon: "archive" }), switches];
}

function advice() {
  const isSetUp = Number(session.meta.stationID) > 0;
  return [
    !isSetUp &&
      notice(
        "info",
        "Begin with the station number and the address of the PMS.",
        goTo(["config-kiv", "Open settings"]),
      ),
    isSetUp &&
      !isActive() &&
      notice(
        "info",
        "Nothing is posted while the interface is inactive. Check the device, then activate.",
        goTo(["config-device", "Open devices"]),
      ),
    session.meta.update && notice("info", "An update is waiting to be installed."),
  ];
}

/** A reading is [tone, value, detail], and the detail a text or a list of them. */
function tile(name, title, reading) {
  const [tone, value, detail] = isConnected() ? reading : ["plain", "Unknown", "Orvan does not answer"];
  return h(
    `section.card.tile.${tone}`,
    { "aria-label": title },
    h("h2", title),
    h("span.symbol", icon(name)),
    h("strong", value),
    [detail]
      .flat()
      .filter(Boolean)
      .map((line) => h("p.muted", line)),
  );
}

function interfaceReading() {
  const reasons = whyReceiptsWait();
  if (!isActive() && !reasons.length) return ["plain", "Inactive", "No receipts are taken"];
  if (!isActive()) return ["bad", "Inactive", capitalise(`no receipts are taken: ${reasons.join("; ")}.`)];
  if (!reasons.length) return ["good", "Active", "Ready for receipts"];
  return ["bad", "Receipts wait", capitalise(`${reasons.join("; ")}.`)];
}

function pmsReading() {
  const { comserver, pms = {} } = status.state;
  if (!isActive()) return ["plain", "Not connected", "The interface is inactive"];
  if (comserver) return ["good", "Connected", [`Station ${session.meta.stationID}`, pms.address]];
  const trouble = pmsTrouble();
  return ["bad", "Not connected", trouble.length ? trouble : [pms.address, "Orvan keeps trying"]];
}

function queueReading(queue) {
  const waiting = queue.reduce((sum, { Orders }) => sum + Number(Orders), 0);
  if (!waiting) return ["good", 0, "Nothing to deliver"];
  const { oldestWaits } = status.state;
  return [
    "warn",
    waiting,
    oldestWaits === undefined
      ? "Not delivered yet"
      : `The oldest has waited ${duration(oldestWaits)}, since ${timeAgo(oldestWaits)}`,
  ];
}

function tiles(queue) {
  const { functionserver, nvia } = status.state;
  const idle = ["plain", "Not connected", "The interface is inactive"];
  const link = (connected, detail) =>
    connected ? ["good", "Connected", detail] : isActive() ? ["bad", "Not connected", "Orvan keeps trying"] : idle;
  return [
    tile("pulse", "Interface", interfaceReading()),
    tile("hotel", "PMS", pmsReading()),
    functionserver !== undefined && tile("hotel", "Function server", link(isActive() && functionserver, "It answers")),
    tile("device", "Connector", link(nvia, `nVia ${status.connectorVersion}`)),
    tile("queue", "Waiting messages", queueReading(queue)),
  ];
}

function installation() {
  const { name, version, host = [] } = session.meta;
  return h("p.muted.imprint", [`${name} ${version}`, ...host].join(" · "));
}

export async function dashboard(view) {
  const [adviceBox, tileBox, queueBox, deviceBox] = [h("div.stack"), h("div.tiles"), h("div"), h("div")];
  let [queue, deviceList, deviceStates] = [[], [], new Map()];

  function draw() {
    update(view.actions, isConnected() && controls());
    update(adviceBox, isConnected() && advice());
    update(tileBox, tiles(queue));
    problemList.show(isConnected() ? currentProblems(deviceStates) : null);
    update(
      queueBox,
      queue.length
        ? facts(queue.map(({ MessageType, Orders }) => [capitalise(String(MessageType)), String(Orders)]))
        : emptyState("queue", "The queue is empty"),
    );
    update(
      deviceBox,
      deviceList.length
        ? facts(deviceList.map(({ id, name }) => [name, deviceBadge(deviceStates.get(id))]))
        : emptyState("device", "No device is set up"),
    );
  }

  async function poll() {
    [{ data: queue }, deviceStates] = await Promise.all([
      ask(Events.read, { path: tablePath("interface/orders/") }),
      readDeviceStates(),
    ]);
    await refreshState();
  }

  const problemList = problems(view);
  view.reload = async () => {
    [deviceList] = await Promise.all([readDevices(), problemList.load(), refreshAll()]);
    await poll();
  };
  await view.reload();
  view.followStatus(draw);
  view.on(Events.deviceStatesChanged, poll);
  view.every(POLL_MS, poll);

  const more = (key, label) => h("a", { href: `#${key}` }, label);
  const side = h(
    "div.stack",
    card({ title: "Queue", actions: more("internal-orders", "Show messages") }, queueBox),
    card({ title: "Devices", actions: more("config-device", "Manage") }, deviceBox),
  );
  return [adviceBox, tileBox, h("div.columns.overview", problemList.element, side), installation()];
}
