import { h, newId } from "./dom.js";
import { form } from "./form.js";
import { button } from "./widgets.js";

/** A form (see `form`) in a modal dialog. Resolves to true when it was submitted, to false when it was cancelled. */
export function dialog({ title, text, submit, cancelLabel = "Cancel", ...options }) {
  const id = newId();
  const element = h(
    "dialog",
    { "aria-labelledby": id },
    h("h2", { id }, title),
    text && h("p.muted", text),
    form({
      ...options,
      actions: button(cancelLabel, () => element.close()),
      async submit(values) {
        await submit?.(values);
        element.close("submitted");
      },
    }),
  );
  document.body.append(element);
  element.showModal();
  return new Promise((resolve) => {
    element.addEventListener("close", () => {
      element.remove();
      resolve(element.returnValue === "submitted");
    });
  });
}

/** Asks before something that cannot be taken back. The focus starts on "Cancel". */
export function confirmed(title, text, label, submit) {
  return dialog({ title, text, label, submit, kind: "danger" });
}
