import { accountName } from "../server/accounts.js";
import { post } from "../server/api.js";
import { session } from "../server/session.js";
import { sha1 } from "../server/sha1.js";
import { confirmed } from "../ui/dialog.js";
import { h } from "../ui/dom.js";
import { Field } from "../ui/field.js";
import { form } from "../ui/form.js";
import { button, card, emptyState, toast } from "../ui/widgets.js";

const ROUTE = "interface/account/";

export async function account(view) {
  const { name, customerAccount: existing, dayAccount } = session.account;
  const heading = {
    title: "The hotel's own login",
    text: "One account for these pages, without the console and the internal settings.",
  };
  if (dayAccount || name === existing) {
    return h(
      "div.narrow",
      card(heading, emptyState("user", "It cannot be changed from this login", "Ask an administrator.")),
    );
  }

  function finish(user, message) {
    session.account.customerAccount = user;
    toast("good", message);
    return view.reload();
  }

  async function submit(values) {
    const user = accountName(values.user);
    await post(ROUTE, { set: true, user, pwd: sha1(values.password) });
    await finish(user, "The account was saved.");
  }

  const remove = () =>
    confirmed(`Remove “${existing}”?`, "It can no longer log in. Open sessions go on.", "Remove", async () => {
      await post(ROUTE, { clear: true, user: existing });
      await finish(undefined, "The account was removed.");
    });

  const secret = { type: "password", required: true, autocomplete: "new-password" };
  const fields = [
    new Field({
      name: "user",
      label: "Name",
      value: existing,
      readOnly: Boolean(existing),
      required: true,
      trim: true,
      check: (user) => /[:']/.test(user) && "A name cannot hold a colon or an apostrophe.",
    }),
    new Field({ ...secret, name: "password", label: "New password" }),
    new Field({
      ...secret,
      name: "repeated",
      label: "Repeat the password",
      check: (text, { password }) => text !== password && "The passwords differ.",
    }),
  ];
  return h(
    "div.narrow",
    card(
      heading,
      form({
        fields,
        submit,
        label: existing ? "Change password" : "Create account",
        actions: existing && button("Remove account", remove),
      }),
    ),
  );
}
