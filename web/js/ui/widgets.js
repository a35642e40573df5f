import { onFailure } from "../server/failure.js";
import { h, newId } from "./dom.js";
import { icon } from "./icons.js";

const TOAST_MS = 5000;

/** A tone is "good", "info", "warn", "bad" or "plain". */
const TONE_ICONS = { good: "check", info: "info", warn: "warning", bad: "warning", plain: "info" };

export function badge(tone, text) {
  return h(`span.badge.${tone}`, text);
}

export function notice(tone, text, action) {
  return h(`div.notice.${tone}`, { role: tone === "bad" && "alert" }, icon(TONE_ICONS[tone]), h("p", text), action);
}

/** A passing message. A failure, and whatever is to `stay`, waits until it is closed. */
export function toast(tone, text, { stay = tone === "bad" } = {}) {
  const element = notice(
    tone,
    text,
    iconButton("close", "Dismiss", () => element.remove()),
  );
  document.getElementById("toasts").append(element);
  if (!stay) setTimeout(() => element.remove(), TOAST_MS);
}

/** Marks the control as busy while the work runs, and ignores a second call meanwhile. */
export async function whileBusy(control, work) {
  if (control.hasAttribute("aria-busy")) return;
  // Unlike "disabled", these leave the focus where it is.
  const marks = ["aria-busy", "aria-disabled"];
  for (const mark of marks) control.setAttribute(mark, "true");
  try {
    await work();
  } finally {
    for (const mark of marks) control.removeAttribute(mark);
  }
}

function clicks(action) {
  return ({ currentTarget }) =>
    whileBusy(currentTarget, action).catch(onFailure(({ message }) => toast("bad", message)));
}

/** The action may be asynchronous; its Failure is shown. The kind is "plain", "primary", "danger" or "quiet". */
export function button(label, action, { kind = "plain", icon: name, disabled } = {}) {
  return h(`button.button.${kind}`, { type: "button", disabled, onclick: clicks(action) }, name && icon(name), label);
}

export function iconButton(name, label, action) {
  const attributes = { type: "button", title: label, "aria-label": label, onclick: clicks(action) };
  return h("button.button.quiet.square", attributes, icon(name));
}

export function downloadLink(label, href, fileName) {
  return h("a.button.plain", { href, download: fileName }, icon("download"), label);
}

export function card({ title, text, actions }, ...content) {
  const id = title && newId();
  return h(
    "section.card",
    { "aria-labelledby": id },
    title && h("header", h("div", h("h2", { id }, title), text && h("p.muted", text)), h("div.actions", actions)),
    content,
  );
}

export function emptyState(name, title, text, action) {
  return h("div.empty", icon(name), h("strong", title), text && h("p", text), action);
}

/** A bar that moves by itself until its <progress> is given a value. */
export function progress(label) {
  return h("label.progress", label, h("progress"));
}

/** Pairs of name and value; those without a value are left out. */
export function facts(pairs) {
  return h(
    "dl.facts",
    pairs.filter(([, value]) => value).map(([name, value]) => h("div", h("dt", name), h("dd", value))),
  );
}
