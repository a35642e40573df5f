import { remove } from "../server/api.js";
import { Events } from "../server/events.js";
import { send } from "../server/socket.js";
import { status } from "../server/status.js";
import { confirmed } from "../ui/dialog.js";
import { fill, h, update } from "../ui/dom.js";
import { badge, button, card, emptyState, facts, iconButton, toast } from "../ui/widgets.js";
import { editDevice } from "./device_form.js";
import {
  DEVICE_TABLE,
  DeviceType,
  deviceBadge,
  exchangeDevice,
  isSameFolder,
  isServer,
  readDevices,
  readDeviceStates,
  readExchangeFolders,
} from "./device_list.js";

/** For the device through which the file exchange works: that it does, and where it takes the files from. */
function describeExchange({ RemotePath }, folders) {
  if (!folders) return [];
  if (isSameFolder("remote", RemotePath, folders.remote)) return [["Tills' files", "Orvan takes them from here"]];
  return [["Orvan takes files from", badge("warn", `${folders.remote}, not the exchange folder: edit to correct`)]];
}

function describe(config) {
  if (isServer(config))
    return [
      ["Kind", "Socket server"],
      ["Port", String(config.ListenPort)],
      ["TLS", config.SSL ? "On" : "Off"],
    ];
  if (Number(config.DeviceType) !== DeviceType.file) return [["Kind", `Type ${config.DeviceType}`]];
  return [
    ["Kind", "File exchange"],
    ["Exchange folder", String(config.RemotePath ?? "")],
    ["Working folder", String(config.LocalPath ?? "")],
  ];
}

function connectorCard(view) {
  const body = h("div");
  const actions = h("div");
  const told = {};
  let linked = false;

  function draw() {
    update(actions, !linked && button("Connect", () => send(Events.connectLink)));
    update(
      body,
      facts([
        ["Link", linked ? badge("good", "Connected") : badge("plain", "Not connected")],
        ...(linked
          ? [
              ["Version", told.version],
              ["Machine", told.host],
              ["Ports", told.ports],
            ]
          : []),
      ]),
    );
  }

  // What the answers hold is up to the connector.
  const asText = (value) =>
    [value]
      .flat()
      .map((item) => (item instanceof Object ? Object.values(item).join(" ") : item))
      .join(", ");
  const questions = { version: Events.connectorVersion, host: Events.connectorHost, ports: Events.connectorPorts };
  for (const [name, event] of Object.entries(questions)) {
    view.on(event, (answer) => {
      told[name] = asText(answer[name]);
      draw();
    });
  }
  view.followStatus(() => {
    const isNew = status.state.nvia && !linked;
    linked = status.state.nvia;
    if (isNew) Object.values(questions).forEach((event) => send(event));
    draw();
  });
  // An inactive interface has no link of its own accord, and the folder chooser needs one.
  if (!linked) send(Events.connectLink);
  return card({ title: "Connector", text: "nVia runs the devices beside the tills.", actions }, body);
}

export async function devices(view) {
  const list = h("div.stack");
  const stateBoxes = new Map(); // by device id
  let known = [];
  let folders = null; // those of the file exchange

  async function edit(device) {
    const reader = exchangeDevice(known, folders);
    if (!(await editDevice(device, { readsFiles: !reader || reader.id === device.id }))) return;
    toast("good", "The device was saved.");
    await view.reload();
  }

  function removeDevice({ rowId, name }) {
    return confirmed(`Remove “${name}”?`, "An active interface restarts without it.", "Remove", async () => {
      await remove(DEVICE_TABLE + rowId);
      send(Events.devicesChanged);
      await view.reload();
    });
  }

  function deviceCard(device) {
    stateBoxes.set(device.id, h("span"));
    const actions = [
      button("Edit", () => edit(device), { icon: "edit" }),
      iconButton("delete", "Remove", () => removeDevice(device)),
    ];
    return card(
      { title: device.name || "Unnamed", text: `Device ${device.id}`, actions },
      facts([
        ["State", stateBoxes.get(device.id)],
        ...describe(device.config),
        ...(device === exchangeDevice(known, folders) ? describeExchange(device.config, folders) : []),
      ]),
    );
  }

  async function loadStates() {
    const states = await readDeviceStates();
    for (const [id, box] of stateBoxes) {
      const state = states.get(id);
      update(box, state?.peers !== undefined && `${state.peers} connected `, deviceBadge(state));
    }
  }

  view.reload = async () => {
    [known, folders] = await Promise.all([readDevices(), readExchangeFolders()]);
    stateBoxes.clear();
    fill(
      list,
      known.length
        ? known.map(deviceCard)
        : card({}, emptyState("device", "No device is set up", "The tills reach Orvan through a device.")),
    );
    await loadStates();
  };
  await view.reload();
  view.on([Events.deviceStatesChanged, Events.deviceFailed, Events.activate, Events.deactivate], loadStates);

  const add = () => edit({ id: Math.max(0, ...known.map(({ id }) => id)) + 1, name: "", config: {} });
  fill(view.actions, button("Add device", add, { icon: "add" }));
  return h("div.columns", list, connectorCard(view));
}
