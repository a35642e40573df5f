import { post } from "../server/api.js";
import { session } from "../server/session.js";
import { dialog } from "../ui/dialog.js";
import { h } from "../ui/dom.js";
import { Field } from "../ui/field.js";
import { iconButton, notice } from "../ui/widgets.js";
import { DeviceType, isSameFolder, isServer, readExchangeFolders, writeExchangeFolders } from "./device_list.js";
import { chooseFolder } from "./folder_chooser.js";

const KINDS = [
  [DeviceType.file, "File exchange"],
  [DeviceType.server, "Socket server"],
];
const PACKET_LOGS = [
  [0, "Nowhere"],
  [1, "Main log"],
  [2, "A log of their own"],
  [3, "Both logs"],
];

function folderField(side, description) {
  const browse = async () => {
    field.value = (await chooseFolder(side, field.value)) ?? field.value;
  };
  const field = new Field({
    ...description,
    trim: true,
    addon: iconButton("folder", `Choose a ${side} folder`, browse),
  });
  return field;
}

// These folders are the device's at the connector. The file exchange takes its own from Config/RemoteDataPath and
// Config/LocalDataPath, which the dialog of the device that it works through sets as well.
function fileFields({ RemotePath, LocalPath }, stored) {
  return [
    folderField("remote", {
      name: "RemotePath",
      label: "Exchange folder",
      value: RemotePath ?? (stored.remote || "c:/tmp/"),
      required: true,
      hint: "Where the tills write, on the connector's machine.",
    }),
    folderField("local", {
      name: "LocalPath",
      label: "Working folder",
      value: LocalPath ?? stored.local,
      placeholder: session.meta.path,
      hint: "For files in transit, on this machine.",
    }),
  ];
}

function serverFields({ DeviceType: type, ListenPort = 8200, SSL, AllowNewConnection }) {
  return [
    new Field({
      name: "ListenPort",
      label: "Port",
      type: "number",
      value: ListenPort,
      required: true,
      min: 1,
      max: 65535,
    }),
    new Field({ name: "SSL", label: "Use TLS", type: "switch", value: SSL }),
    new Field({
      name: "many",
      label: "Several connections at once",
      type: "switch",
      value: Number(type) !== DeviceType.server,
    }),
    new Field({
      name: "AllowNewConnection",
      label: "A new connection replaces the open one",
      type: "switch",
      value: AllowNewConnection,
    }),
  ];
}

/** Tells where Orvan takes the files from now, when that is not the device's exchange folder. */
function readingElsewhere(config, stored) {
  const differs =
    Number(config.DeviceType) === DeviceType.file && !isSameFolder("remote", config.RemotePath, stored.remote);
  return (
    differs &&
    notice(
      "warn",
      `Orvan takes the tills' files from “${stored.remote}”, not from this device's exchange folder. Saving makes it take them from the folder below.`,
    )
  );
}

/**
 * Edits the device in a dialog; true when it was saved. Members of its configuration that have no field are kept.
 * The file exchange works through the device that `readsFiles`, and then takes its folders from this dialog too.
 */
export async function editDevice({ id, name, config, connector }, { readsFiles = true } = {}) {
  const stored = await readExchangeFolders();
  const kind = new Field({
    name: "kind",
    label: "Kind",
    type: "select",
    value: isServer(config) ? DeviceType.server : DeviceType.file,
    options: KINDS.filter(([type]) => session.meta.supported.deviceType.includes(type)),
    hint: "Whether the tills write files or call over HTTP.",
  });
  const forFiles = fileFields(config, stored);
  const forServer = serverFields(config);
  const [, , many, replacing] = forServer;
  const common = [
    new Field({
      name: "CommunicatorID",
      label: "Connector number",
      type: "number",
      value: config.CommunicatorID ?? 1,
      required: true,
      min: 1,
    }),
    new Field({
      name: "LogLevel",
      label: "Log received packets",
      type: "select",
      value: config.LogLevel ?? 1,
      options: PACKET_LOGS,
    }),
  ];

  function showWhatApplies() {
    for (const field of forFiles) field.element.hidden = kind.value !== DeviceType.file;
    for (const field of forServer) field.element.hidden = kind.value === DeviceType.file;
    replacing.element.hidden ||= many.value;
  }
  for (const field of [kind, many]) field.input.addEventListener("change", showWhatApplies);
  showWhatApplies();

  async function submit(values) {
    const next = {
      ...config,
      DeviceType: kind.value === DeviceType.server && many.value ? DeviceType.serverForMany : kind.value,
    };
    for (const field of [...forFiles, ...forServer, ...common]) {
      if (field.element.hidden || field === many) delete next[field.name];
      else next[field.name] = field.value;
    }
    if (readsFiles && kind.value === DeviceType.file)
      await writeExchangeFolders({ remote: next.RemotePath, local: next.LocalPath ?? "", device: id }, stored);
    return post("interface/config/devices/", {
      device: [{ DeviceId: id, DeviceName: values.name, Config: next, nVia: connector }],
    });
  }

  const fields = [
    new Field({ name: "name", label: "Name", value: name, required: true, trim: true }),
    kind,
    ...forFiles,
    ...forServer,
    ...common,
  ];
  return dialog({
    title: `Device ${id}`,
    text: "Saving restarts an active interface.",
    fields,
    content: h(
      "div.fields",
      readsFiles && readingElsewhere(config, stored),
      fields.map((field) => field.element),
    ),
    label: "Save",
    submit,
  });
}
