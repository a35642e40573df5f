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
const EXCHANGE_DEVICE = "Config-ExchangeDevice";

/** A folder as the file exchange takes it; an empty working folder is the program's. */
function normalFolder(side, path) {
  const given = String(path ?? "").trim() || (side === "local" ? session.meta.path : "");
  return given.replaceAll("\\", "/").replace(/\/*$/, "/").toLowerCase();
}

export function isSameFolder(side, one, other) {
  return normalFolder(side, one) === normalFolder(side, other);
}

/**
 * The stored folders of the file exchange and the device they belong to, { remote, local, device }; the local one only
 * for an admin, and a device of 0 when none is named.
 */
export async function readExchangeFolders() {
  const { exchange = [] } = await get("interface/config/");
  const value = (id) => exchange.find((field) => field.id === id)?.value;
  const [remote, local] = [value(EXCHANGE_SETTINGS.remote), value(EXCHANGE_SETTINGS.local)];
  return {
    remote: String(remote ?? ""),
    local: local === undefined ? undefined : String(local),
    device: Number(value(EXCHANGE_DEVICE) ?? 0),
  };
}

/** Stores those of the folders and the device that the server offered and that differ from the stored ones. */
export async function writeExchangeFolders(folders, stored) {
  const data = Object.entries(EXCHANGE_SETTINGS)
    .filter(([side]) => stored[side] !== undefined && !isSameFolder(side, folders[side], stored[side]))
    .map(([side, id]) => ({ [id]: folders[side] ?? "" }));
  if (folders.device !== stored.device) data.push({ [EXCHANGE_DEVICE]: folders.device });
  if (data.length) await post("interface/config/", { data });
}

/** The file exchange works through the file device that its folder was set for, else the first file device. */
export function exchangeDevice(devices, folders) {
  const isFile = ({ config }) => Number(config.DeviceType) === DeviceType.file;
  return devices.find((device) => device.id === folders?.device && isFile(device)) ?? devices.find(isFile);
}
