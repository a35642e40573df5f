import { onFailure } from "../server/failure.js";
import { fill, h } from "./dom.js";
import { notice, whileBusy } from "./widgets.js";

/**
 * A form that hands the values of its fields, by name, to `submit` once they are valid, and shows a Failure of that.
 *   content     what to show in place of the plain list of fields
 *   actions     further elements beside the submit button, which has the `label` and the `kind`
 *   onlyChanged passes over fields that the user has left alone
 *   reveal      makes an invalid field visible before it gets the focus
 */
export function form({ fields = [], content, actions, label, kind = "primary", onlyChanged, reveal, submit }) {
  const failure = h("div.failure");
  const submitButton = h(`button.button.${kind}`, label);

  function onsubmit(event) {
    event.preventDefault();
    fill(failure);
    const taken = fields.filter((field) => !onlyChanged || field.changed);
    const values = Object.fromEntries(taken.map(({ name, value }) => [name, value]));
    const [invalid] = taken.filter((field) => !field.validate(values));
    if (invalid) {
      reveal?.(invalid);
      invalid.focus();
      return;
    }
    whileBusy(submitButton, () => submit(values)).catch(
      onFailure(({ message }) => fill(failure, notice("bad", message))),
    );
  }

  return h(
    "form",
    { novalidate: true, onsubmit },
    content ??
      h(
        "div.fields",
        fields.map((field) => field.element),
      ),
    failure,
    h("footer", actions, submitButton),
  );
}
