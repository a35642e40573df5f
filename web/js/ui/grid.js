import { fill, h } from "./dom.js";
import { count } from "./format.js";
import { button, emptyState } from "./widgets.js";

const PAGE_SIZE = 50;

const order = new Intl.Collator("en", { numeric: true });

export const cellText = (row, { name, show }) => String((show ? show(row[name] ?? "") : row[name]) ?? "");
const cellClass = ({ type, wide, long, dated }) =>
  [type === "number" && "number", wide && "wide", long && "long", dated && "dated"].filter(Boolean).join(" ");

/** A table that sorts, filters and pages its rows in the browser. */
export class Grid {
  element = h("div.grid", { tabindex: "-1" });
  /** `{ name, descending }`, or null for the order of the data. */
  sort = null;

  #options;
  #columns = [];
  #rows = [];
  #filter = "";
  #page = 0;

  /** `empty` makes what stands in for no rows, `actions` a row's buttons, `warning` its warning text. */
  constructor(options) {
    this.#options = options;
  }

  show(columns, rows) {
    this.#columns = columns;
    this.#rows = rows;
    this.#draw();
  }

  filter(text) {
    this.#filter = text.toLowerCase();
    this.#turnTo(0);
  }

  /** The rows that pass the filter, on all pages. */
  get matches() {
    const passes = (row) => this.#columns.some((column) => cellText(row, column).toLowerCase().includes(this.#filter));
    const rows = this.#filter ? this.#rows.filter(passes) : [...this.#rows];
    if (!this.sort) return rows;
    const { name, descending } = this.sort;
    return rows.sort((a, b) => compare(a[name], b[name]) * (descending ? -1 : 1));
  }

  #turnTo(page) {
    this.#page = page;
    this.#draw();
  }

  #sortBy(name, index) {
    this.sort = { name, descending: this.sort?.name === name && !this.sort.descending };
    this.#turnTo(0);
    this.element.querySelectorAll("th button")[index].focus();
    this.#options.onSort();
  }

  #draw() {
    // The focused button is about to be replaced, and the keyboard should go on from here.
    if (this.element.contains(document.activeElement)) this.element.focus({ preventScroll: true });
    const rows = this.matches;
    if (!rows.length) {
      fill(this.element, this.#rows.length ? emptyState("search", "No row matches the filter") : this.#options.empty());
      return;
    }
    const pages = Math.ceil(rows.length / PAGE_SIZE);
    this.#page = Math.min(this.#page, pages - 1);
    const shown = rows.slice(this.#page * PAGE_SIZE, (this.#page + 1) * PAGE_SIZE);
    fill(
      this.element,
      h(
        "div.scroller",
        h(
          "table",
          h("thead", this.#header()),
          h(
            "tbody",
            shown.map((row) => this.#row(row)),
          ),
        ),
      ),
      this.#footer(rows.length, pages),
    );
  }

  #header() {
    const heading = (column, index) =>
      h(
        "th",
        {
          class: cellClass(column),
          "aria-sort": this.sort?.name === column.name && (this.sort.descending ? "descending" : "ascending"),
        },
        h("button", { type: "button", onclick: () => this.#sortBy(column.name, index) }, column.label),
      );
    return h("tr", this.#columns.map(heading), this.#options.actions && h("th", { "aria-label": "Actions" }));
  }

  #row(row) {
    const { actions, warning } = this.#options;
    const problem = warning(row);
    const cell = (column, index) =>
      h(
        "td",
        { class: cellClass(column) },
        cellText(row, column),
        index === this.#columns.length - 1 && problem && h("p.error", problem),
      );
    return h("tr", { class: problem && "warn" }, this.#columns.map(cell), actions && h("td.buttons", actions(row)));
  }

  #footer(total, pages) {
    const turn = (label, step) =>
      button(label, () => this.#turnTo(this.#page + step), {
        disabled: this.#page + step < 0 || this.#page + step >= pages,
      });
    return h(
      "footer",
      h("span.muted", count(total, "row")),
      pages > 1 &&
        h("div.actions", h("span.muted", `Page ${this.#page + 1} of ${pages}`), turn("Previous", -1), turn("Next", 1)),
    );
  }
}

/** Amounts and negative numbers by their value, all else as a person would order it. */
function compare(a, b) {
  const difference = Number(a) - Number(b);
  return Number.isNaN(difference) ? order.compare(a, b) : difference;
}
