import { get, post } from "../server/api.js";
import { Events } from "../server/events.js";
import { session } from "../server/session.js";
import { ask } from "../server/socket.js";
import { capitalise } from "../ui/format.js";
import { badge } from "../ui/widgets.js";

export const DEVICE_TABLE = "db/interface/config/devices/";

export const DeviceType = Object.freeze({ file: 1, server: 4, serverForMany: 6 });

export function isServer({ DeviceType: type }) {
  return [DeviceType.server, DeviceType.serverForMany].includes(Number(type));
}

/** Stored JSON may have apostrophes for quotes. Undefined when it is neither. */
function parseStored(text) {
  for (const candidate of [text, text.replaceAll("'", '"')]) {
    try {
      return JSON.parse(candidate);
    } catch {
      continue;
    }
  }
  return undefined;
}

export async function readDevices() {
  const { data } = await get(DEVICE_TABLE);
  return data.map((row) => ({
    rowId: row.rowid,
    id: Number(row.DeviceID),
    name: row.DeviceName,
    config: parseStored(row.Config) ?? {},
    connector: parseStored(row.nVia),
  }));
}

/** By device id. Empty while the interface is inactive. */
export async function readDeviceStates() {
  const { data = [] } = await ask(Events.deviceStates);
  return new Map(data.map((entry) => [entry.id, entry]));
}

export function deviceBadge({ state, error } = {}) {
  if (error) return badge("bad", `Error ${error}`);
  if (!state) return badge("plain", "Not started");
  return badge(state === "running" ? "good" : "warn", capitalise(state));
}

/** The settings of the folders from which Orvan takes the tills' files, which the file exchange reads at activation. */
const EXCHANGE_SETTINGS = { remote: "Config-RemoteDataPath", local: "Config-LocalDataPath" };

/** A folder as the file exchange takes it; an empty working folder is the program's. */
function normalFolder(side, path) {
  const given = String(path ?? "").trim() || (side === "local" ? session.meta.path : "");
  return given.replaceAll("\\", "/").replace(/\/*$/, "/").toLowerCase();
}

export function isSameFolder(side, one, other) {
  return normalFolder(side, one) === normalFolder(side, other);
}

/** The stored folders of the file exchange, { remote, local }; the local one only for an admin. */
export async function readExchangeFolders() {
  const { exchange = [] } = await get("interface/config/");
  const value = (id) => exchange.find((field) => field.id === id)?.value;
  const [remote, local] = [value(EXCHANGE_SETTINGS.remote), value(EXCHANGE_SETTINGS.local)];
  return { remote: String(remote ?? ""), local: local === undefined ? undefined : String(local) };
}

/** Stores those of the folders that the server offered and that differ from the stored ones. */
export async function writeExchangeFolders(folders, stored) {
  const data = Object.entries(EXCHANGE_SETTINGS)
    .filter(([side]) => stored[side] !== undefined && !isSameFolder(side, folders[side], stored[side]))
    .map(([side, id]) => ({ [id]: folders[side] ?? "" }));
  if (data.length) await post("interface/config/", { data });
}

/** The file exchange works through the first file device of the list. */
export function exchangeDevice(devices) {
  return devices.find(({ config }) => Number(config.DeviceType) === DeviceType.file);
}
