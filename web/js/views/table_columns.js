// The kinds of column. A column has the members of a Field, and may have:
//   show     the stored value as the text of a cell
//   toField  the stored value as that of the field, and `toStored`, the way back

import { storedTime } from "../ui/format.js";

export const text = (name, label, more) => ({ name, label, ...more });

export const description = text("Description", "Description", { wide: true });

export const number = (name, label, more) => ({ name, label, type: "number", required: true, ...more });

/** A number for which 0 matches everything. */
export const numberOrAny = (name, label, more) =>
  number(name, label, { value: 0, hint: "0 means any.", show: (value) => Number(value) || "any", ...more });

export function range(from, to, noun) {
  const check = (end, values) =>
    (end < values[from] && "The range ends before it begins.") ||
    (end > 0 && values[from] === 0 && "A range begins at 1 or above.");
  return [
    numberOrAny(from, `From ${noun}`, { hint: "0 to 0 means any.", beginsRow: true }),
    numberOrAny(to, `To ${noun}`, { hint: undefined, check }),
  ];
}

export const flag = (name, label, more) => ({
  name,
  label,
  type: "switch",
  show: (value) => (Number(value) ? "Yes" : "No"),
  toField: Number,
  toStored: Number,
  ...more,
});

export const choice = (name, label, options) => ({
  name,
  label,
  type: "select",
  options,
  show: (value) => new Map(options).get(Number(value)) ?? value,
});

export const time = (name, label) => ({ name, label, dated: true, show: (value) => storedTime(value || "") });

/** A time of day, stored as the number HHMM. */
export function clock(name, label) {
  const show = (value) => String(value).padStart(4, "0").replace(/\d\d$/, ":$&");
  return {
    name,
    label,
    type: "time",
    required: true,
    show,
    toField: show,
    toStored: (value) => Number(value.replace(":", "")),
  };
}

/** Stored times count 2^29 units a second from 2001-01-01, by the server's clock. */
const TIME_UNITS_PER_SECOND = 2n ** 29n;
const TIME_ORIGIN_MS = Date.UTC(2001, 0, 1);

/** A stored time as "2024-07-01T19:30:00", as the error texts write it; anything else stays as it is. */
export function rawTime(value) {
  if (!/^\d{16,19}$/.test(value)) return value; // a raw time of this century has 18 digits
  const seconds = Number(BigInt(value) / TIME_UNITS_PER_SECOND);
  return new Date(TIME_ORIGIN_MS + seconds * 1000).toISOString().slice(0, 19);
}

/** The fields of a bag that hold a stored time. */
const TIMED_FIELDS = new Set(["TS"]);

/** A bag of XML fields, as "PG=4 · WP=5". */
export function bag(name, label) {
  function show(value) {
    const fields = [...String(value).matchAll(/<(\w+)>([^<]+)<\/\1>/g)];
    const shown = (field, content) => (TIMED_FIELDS.has(field) ? rawTime(content) : content);
    return fields.length
      ? fields.map(([, field, content]) => `${field}=${shown(field, unescapeXml(content))}`).join(" · ")
      : value;
  }
  return { name, label, show, wide: true, long: true };
}

const ENTITIES = { lt: "<", gt: ">", amp: "&", quot: '"', apos: "'" };

function unescapeXml(content) {
  return content.replace(/&(lt|gt|amp|quot|apos);/g, (_, name) => ENTITIES[name]);
}
