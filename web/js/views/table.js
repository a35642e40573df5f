import { get, link, post, remove } from "../server/api.js";
import { Events } from "../server/events.js";
import { session } from "../server/session.js";
import { ask, tablePath } from "../server/socket.js";
import { findingsOf } from "../server/status.js";
import { confirmed, dialog } from "../ui/dialog.js";
import { fill, h } from "../ui/dom.js";
import { Field } from "../ui/field.js";
import { capitalise, count } from "../ui/format.js";
import { Grid, cellText } from "../ui/grid.js";
import { button, card, downloadLink, emptyState, facts, iconButton, notice, toast } from "../ui/widgets.js";

const asItIs = (value) => value;

function columnsOf([row = {}]) {
  return Object.keys(row)
    .filter((name) => name !== "rowid")
    .map((name) => ({ name, label: name }));
}

/** Asks for the values of a row, a new one when none is given, and hands them to `store`. */
function editRow(title, columns, row, store) {
  const fields = columns.map(({ toField = asItIs, ...column }) => {
    const field = new Field({ ...column, value: row ? toField(row[column.name] ?? "") : column.value });
    field.element.classList.toggle("wide", Boolean(column.wide));
    field.element.classList.toggle("first", Boolean(column.beginsRow));
    return field;
  });
  return dialog({
    title: `${title}: ${row ? "edit" : "new"} row`,
    fields,
    content: h(
      "div.fields.pairs",
      fields.map(({ element }) => element),
    ),
    label: "Save",
    submit: (values) =>
      store(Object.fromEntries(columns.map(({ name, toStored = asItIs }) => [name, toStored(values[name])]))),
  });
}

/** The page of one table of table_catalog.js. */
export async function table(
  view,
  { key, title, text, resource, columns, access = "edit", id = "rowid", listed = asItIs, warning },
) {
  const path = `db/${resource}`;
  const conflicts = h("div");
  const exported = downloadLink("Export", "", `${key}.xls`);
  const consequence = resource.startsWith("mappings/")
    ? "Until they are corrected, no change here releases a blocked posting."
    : "";
  const shownColumns = (rows) => columns ?? columnsOf(rows);
  let findings = new Map(); // by row id

  async function load() {
    const [{ data }, checked] = await Promise.all([get(path), ask(Events.check, { path: tablePath(resource) })]);
    findings = new Map(
      findingsOf(checked).map(({ id: row, attributes }) => [Number(row), capitalise(attributes.hint)]),
    );
    fill(conflicts, findings.size > 0 && notice("warn", `The marked rows conflict. ${consequence}`));
    grid.show(shownColumns(data), data.filter(listed));
  }

  async function reloadIf(changed, message) {
    if (!(await changed)) return;
    toast("good", message);
    await load();
  }

  const edit = (row) =>
    reloadIf(
      editRow(title, columns, row, (values) =>
        post(path, row ? { update: { ...values, rowid: Number(row[id]) } } : { insert: values }),
      ),
      "The row was saved.",
    );

  const deleteRow = (row) =>
    reloadIf(
      dialog({
        title: "Delete this row?",
        text: warning ?? "This cannot be undone.",
        content: facts(shownColumns([row]).map((column) => [column.label, cellText(row, column)])),
        label: "Delete",
        kind: "danger",
        submit: () => remove(path + row[id]),
      }),
      "The row was deleted.",
    );

  // By their ids, so that a row which arrives during the question stays.
  function deleteListed() {
    const ids = grid.matches.map((row) => Number(row[id]));
    if (!ids.length) return toast("info", "No row is listed.");
    return reloadIf(
      confirmed(`Delete ${count(ids.length, "row")}?`, warning ?? "This cannot be undone.", "Delete", () =>
        post(path, { delete: ids }),
      ),
      "The rows were deleted.",
    );
  }

  function aimExport() {
    const sort = grid.sort && { sort: `${grid.sort.name} ${grid.sort.descending ? "DESC" : "ASC"}` };
    exported.href = link(`export/${resource}${key}.xls`, sort);
  }

  const grid = new Grid({
    empty: () => emptyState("data", "No rows", access === "edit" && "Add the first one with “Add row”."),
    warning: (row) => findings.get(Number(row[id])),
    onSort: aimExport,
    actions:
      access !== "read" &&
      ((row) => [
        access === "edit" && iconButton("edit", "Edit", () => edit(row)),
        iconButton("delete", "Delete", () => deleteRow(row)),
      ]),
  });

  await load();
  aimExport();
  view.reload = load;
  fill(
    view.actions,
    exported,
    access === "delete" && button("Delete listed", deleteListed, { icon: "delete" }),
    access === "edit" && button("Add row", () => edit(), { icon: "add", kind: "primary" }),
  );

  const filter = h("input", {
    type: "search",
    placeholder: "Filter",
    "aria-label": "Filter",
    oninput: () => grid.filter(filter.value),
  });
  const explanation = typeof text === "function" ? text(session.config) : text;
  return [
    conflicts,
    card({ title, text: explanation, actions: [filter, iconButton("refresh", "Reload", load)] }, grid.element),
  ];
}
