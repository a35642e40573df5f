import { get } from "../server/api.js";
import { Events } from "../server/events.js";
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
