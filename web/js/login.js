import { logIn } from "./server/accounts.js";
import { readFragment, rememberSession } from "./server/session.js";
import { fill } from "./ui/dom.js";
import { Field } from "./ui/field.js";
import { form } from "./ui/form.js";
import { notice } from "./ui/widgets.js";

/** The server's hint at what needs attention first. */
const HINTED_VIEWS = new Map([
  ["config.kiv", "config-kiv"],
  ["config.device", "config-device"],
]);

const REASONS = new Map([
  ["logout", "You have logged out."],
  ["idle", "You were logged out after a while without activity."],
  ["expired", "Your session has ended."],
  ["moved", "Orvan has moved to this address. Please log in again."],
  ["detected", "The PMS was found, and Orvan has moved to this, its regular address. Please log in again."],
]);

const { view, reason } = readFragment();

async function submit({ name, password }) {
  const { id, location: startPage, hash } = await logIn(name, password);
  rememberSession(id);
  location.replace(`${startPage}#${HINTED_VIEWS.get(hash) ?? view}`);
}

const fields = [
  new Field({ name: "name", label: "Name", required: true, autocomplete: "username", trim: true }),
  new Field({
    name: "password",
    label: "Password",
    type: "password",
    required: true,
    autocomplete: "current-password",
  }),
];
fill(
  document.getElementById("form"),
  REASONS.has(reason) && notice("info", REASONS.get(reason)),
  form({ fields, submit, label: "Log in" }),
);
fields[0].focus();
