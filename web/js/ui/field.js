import { h, newId } from "./dom.js";

const LARGEST_NUMBER = 2 ** 31 - 1;

function textInput({ type, placeholder, autocomplete = "off", readOnly }) {
  return h("input", {
    type: type === "number" ? "text" : type,
    inputmode: type === "number" && "numeric",
    placeholder,
    autocomplete,
    readonly: readOnly,
    spellcheck: "false",
    autocapitalize: "off",
  });
}

/** A stored value that the list lacks is added to it, or saving would change it unasked. */
function select({ options, value }) {
  const known = value === "" || options.some(([option]) => String(option) === String(value));
  return h(
    "select",
    (known ? options : [...options, [value]]).map(([option, caption = option]) =>
      h("option", { value: option }, caption),
    ),
  );
}

function checkNumber(text, { min = 0, max = LARGEST_NUMBER }) {
  if (!/^-?\d+$/.test(text)) return "Enter a whole number.";
  return Number(text) < min || Number(text) > max ? `Enter a number from ${min} to ${max}.` : "";
}

/**
 * A labelled input with its hint and its error. It is described by:
 *   name, label, value, hint, placeholder, autocomplete, readOnly, required, trim
 *   type      "text" (default), "password", "number" (with min and max), "switch", "time" or "select" (with
 *             options, a list of [value, caption])
 *   check     (value, all values of the form) => an error text, or nothing
 *   addon     an element beside the input
 */
export class Field {
  #rules;
  #error = h("p.error", { id: newId() });
  #saved;

  constructor(description) {
    const rules = (this.#rules = { type: "text", ...description, value: description.value ?? "" });
    const isSwitch = rules.type === "switch";
    this.name = rules.name;
    this.input = isSwitch
      ? h("input.switch", { type: "checkbox", role: "switch" })
      : rules.type === "select"
        ? select(rules)
        : textInput(rules);
    this.input.id = newId();
    this.input.addEventListener("input", () => this.#showError(""));

    const hint = rules.hint && h("p.hint", { id: newId() }, rules.hint);
    this.input.setAttribute("aria-describedby", `${this.#error.id} ${hint?.id ?? ""}`);
    this.element = h(
      isSwitch ? "div.field.inline" : "div.field",
      h("label", { for: this.input.id }, rules.label),
      h("div.control", this.input, rules.addon),
      this.#error,
      hint,
    );
    this.value = rules.value;
    this.markSaved();
  }

  /** A boolean of a switch; a number of a filled number field and of a numeric option; otherwise a text. */
  get value() {
    const { type, trim, options } = this.#rules;
    if (type === "switch") return this.input.checked;
    const text = trim || type === "number" ? this.input.value.trim() : this.input.value;
    const numeric = type === "number" || typeof options?.[0][0] === "number";
    return numeric && /^-?\d+$/.test(text) ? Number(text) : text;
  }

  set value(value) {
    if (this.#rules.type === "switch") this.input.checked = Boolean(value);
    else if (this.#rules.type !== "select" || value !== "") this.input.value = value;
    this.#showError("");
  }

  get changed() {
    return this.value !== this.#saved;
  }

  markSaved() {
    this.#saved = this.value;
  }

  reset() {
    this.value = this.#saved;
  }

  focus() {
    this.input.focus();
  }

  /** Shows what is wrong beside the input. True when nothing is. */
  validate(values) {
    const error = this.element.hidden ? "" : this.#findError(values) || "";
    this.#showError(error);
    return !error;
  }

  #findError(values) {
    const { type, required, check } = this.#rules;
    if (this.value === "") return required && "Fill in this field.";
    return (type === "number" && checkNumber(String(this.value), this.#rules)) || check?.(this.value, values);
  }

  #showError(text) {
    this.#error.textContent = text;
    this.input.setAttribute("aria-invalid", String(text !== ""));
  }
}
