// Draws the form document of the server: tabs of cells of labels, spacers and fields.

import { h } from "../ui/dom.js";
import { Field } from "../ui/field.js";
import { capitalise } from "../ui/format.js";
import { card } from "../ui/widgets.js";

const TYPES = { textField: "text", textPwd: "password", checkbox: "switch", radio: "select", select: "select" };

const GROUP_TEXTS = new Map([
  ["ComServer", "Where the PMS listens."],
  ["nVia", "Where the connector listens."],
  ["Encoding", "The character sets of the PMS and the tills."],
]);

/** What the codes of the text templates stand for. */
const CODES = {
  AD: "Salutation",
  CK: "Check number",
  CN: "Company",
  DT: "Date",
  FN: "First name",
  GN: "Group",
  IN: "Invoice number",
  LN: "Last name",
  OD: "Outlet name",
  OL: "Outlet number",
  PG: "Product group",
  PM: "Payment",
  PT: "Item text",
  QU: "Quantity",
  RM: "Room",
  SD: "Shift name",
  SF: "Shift number",
  SP: "Sub-payment",
  TB: "Table",
  TM: "Time",
  TX: "Tax reference",
  UD: "User name",
  UN: "User number",
  WP: "Amount",
};

function caption(label) {
  const text = label.replace(/\b(ip|id|taa|ppl|pos|cpu|gui|kiv)\b/g, (word) => word.toUpperCase());
  return text.startsWith("nVia") ? text : capitalise(text);
}

/** The "errorText" of a text template lists its codes: "LN|FN". */
function templateCodes({ errorText = "" }) {
  return /^[A-Z]{2}(\|[A-Z]{2})*$/.test(errorText) ? [...new Set(errorText.split("|"))] : [];
}

function legend(items) {
  const codes = [...new Set(items.flatMap(templateCodes))].sort();
  const entry = (code) => h("div", h("dt", h("code", `$${code}`)), h("dd", CODES[code]));
  return codes.length > 0 && card({ title: "Codes" }, h("dl.legend.padded", codes.map(entry)));
}

function drawField(item) {
  const { id, xtype, label, value, required, emptyText, numeric, pattern, data } = item;
  const isNumber = xtype === "textField" && numeric;
  const codes = templateCodes(item)
    .map((code) => `$${code}`)
    .join(" ");
  const mismatch = codes ? "A $ must begin one of these codes." : "This value does not have the right form.";
  return new Field({
    name: id,
    label: caption(label),
    type: isNumber ? "number" : TYPES[xtype],
    value,
    required,
    min: numeric?.min,
    max: numeric?.max,
    options: data,
    placeholder: !isNumber && emptyText,
    hint: codes,
    addon: isNumber && emptyText && h("span.muted.unit", emptyText),
    check: (text) =>
      (pattern && !new RegExp(pattern).test(text) && mismatch) ||
      (String(text).includes("'") && "A setting cannot hold an apostrophe."),
  });
}

/** A label or a spacer begins a new card. */
function drawCell(items, fieldOf) {
  const groups = [];
  for (const item of items) {
    const field = fieldOf.get(item);
    if (!field || !groups.length) groups.push({ title: !field && item.label, elements: [] });
    if (field) groups.at(-1).elements.push(field.element);
  }
  return h(
    "div.stack",
    groups.map(({ title, elements }) => card({ title, text: GROUP_TEXTS.get(title) }, h("div.fields", elements))),
  );
}

/** The tab's `title` and `content`, and its `entries`: each field with the item that it was made from. */
export function drawTab({ label, items: [row] }) {
  const fieldOf = new Map(row.items.filter(({ xtype }) => xtype in TYPES).map((item) => [item, drawField(item)]));
  const cells = Array.from({ length: row.count }, (_, index) => row.items.filter(({ xrow }) => xrow === index + 1));
  const stacks = cells.filter((items) => items.length).map((items) => drawCell(items, fieldOf));
  const codes = legend(row.items);
  if (codes) stacks.at(-1).append(codes);
  return {
    title: label,
    content: h("div.cells", stacks),
    entries: [...fieldOf].map(([item, field]) => ({ item, field })),
  };
}

/** Returns a function that disables the fields whose switch is off. */
export function linkSwitches(entries) {
  const links = entries.flatMap(({ item, field: master }) => {
    const names = (item.attr ?? []).flatMap((attribute) => attribute["data-x-enable"]?.split(" ") ?? []);
    return entries.filter(({ field }) => names.includes(field.name)).map(({ field }) => [master, field]);
  });
  return () => {
    for (const [master, field] of links) field.input.disabled = !master.value;
  };
}
