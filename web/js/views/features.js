import { post } from "../server/api.js";
import { Events } from "../server/events.js";
import { session } from "../server/session.js";
import { ask } from "../server/socket.js";
import { h } from "../ui/dom.js";
import { Field } from "../ui/field.js";
import { form } from "../ui/form.js";
import { card, toast } from "../ui/widgets.js";

/** By their names in "supported". `bit` is where they lie in the packed set; a level has two bits. */
const FEATURES = [
  {
    name: "ppl",
    bit: 4,
    label: "POS posting level",
    hint: "How much of a receipt is booked in the PMS.",
    levels: [
      "0: nothing",
      "1: transfers to guests, as one amount",
      "2: transfers to guests, item by item",
      "3: all receipts, also cash and cards",
    ],
  },
  {
    name: "asw",
    bit: 13,
    label: "Authorization switch",
    hint: "Follows check-ins, moves and key cards, and tells the tills.",
  },
  { name: "special1", bit: 6, hint: "Gives a receipt that names a profile a passer-by reservation of its own." },
];

const maskOf = ({ levels }) => (levels ? 3 : 1);

function featureField(feature, supported, packed) {
  const { name, bit, label = supported.label, hint, levels } = feature;
  const options = levels?.slice(0, supported + 1).map((caption, level) => [level, caption]);
  return new Field({
    name,
    label,
    hint,
    options,
    type: levels ? "select" : "switch",
    value: (packed >> bit) & maskOf(feature),
  });
}

export async function features(view) {
  const { feature: packed } = await ask(Events.features);
  const supported = session.meta.supported.feature;
  const offered = FEATURES.filter(({ name }) => supported[name]);
  const fields = offered.map((feature) => featureField(feature, supported[feature.name], packed));
  view.hasUnsavedChanges = () => fields.some((field) => field.changed);

  async function submit(values) {
    const place = (bits, feature) => (bits & ~(maskOf(feature) << feature.bit)) | (values[feature.name] << feature.bit);
    await post("interface/feature/", { feature: offered.reduce(place, packed) });
    for (const field of fields) field.markSaved();
    toast("good", "The features were saved.");
  }

  return h(
    "div.narrow",
    card(
      { title: "What the interface does", text: "After a change Orvan logs in to the PMS again." },
      form({ fields, submit, label: "Save" }),
    ),
  );
}
