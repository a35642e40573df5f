import { fileLink } from "../server/api.js";
import { Events } from "../server/events.js";
import { accepted, onFailure } from "../server/failure.js";
import { ask } from "../server/socket.js";
import { fill, h } from "../ui/dom.js";
import { Field } from "../ui/field.js";
import { form } from "../ui/form.js";
import { byteSize, localTime } from "../ui/format.js";
import { card, downloadLink, notice, progress } from "../ui/widgets.js";

const Command = Object.freeze({ createSwitches: 2000, snapshot: 2001, test: 2002, exportCallCharges: 2003 });

const number = (name, label, value) => ({ name, label, value, type: "number", required: true });

const mapped =
  (target) =>
  ({ data }) =>
    data ? notice("good", `It is booked on PMS ${target} ${data}.`) : notice("warn", "No row of the mapping matches.");

/** `show` makes the result from the answer to the command; `later` names the event that brings the final answer. */
const TOOLS = [
  {
    title: "Test a product group",
    text: "Which PMS article would an item be booked on?",
    label: "Test",
    cmd: Command.test,
    fields: () => [
      number("pg", "Product group"),
      number("tx", "Tax reference", 0),
      number("ol", "Outlet", 0),
      number("sf", "Shift", 0),
    ],
    show: mapped("article"),
  },
  {
    title: "Test a payment",
    text: "Which PMS payment would it become?",
    label: "Test",
    cmd: Command.test,
    fields: () => [number("pm", "Payment"), number("sp", "Sub-payment", 0), number("ol", "Outlet", 0)],
    show: mapped("payment"),
  },
  {
    title: "Test a call charge",
    text: "What would a telephone call cost?",
    label: "Test",
    cmd: Command.test,
    fields: () => [
      { name: "dn", label: "Dialled number", required: true, trim: true },
      number("dr", "Duration in seconds", 60),
      {
        name: "dt",
        label: "Time",
        required: true,
        trim: true,
        value: localTime(new Date()),
        check: (time) => !/^\d{4}-\d\d-\d\d \d\d:\d\d$/.test(time) && "Enter it as YYYY-MM-DD hh:mm.",
      },
      number("ln", "Line", 0),
    ],
    show: ({ data, timeZone, distanceZone }) =>
      notice("good", `It costs ${data} (time zone: ${timeZone || "none"}, distance zone: ${distanceZone || "none"}).`),
  },
  {
    title: "Analysis pack",
    text: "The logs, the posting files and a copy of the database, for support. It holds guests' data.",
    label: "Create",
    cmd: Command.snapshot,
    later: Events.snapshot,
    show: ({ file, name, st_size: size, dl }) =>
      dl
        ? notice("good", `The pack has ${byteSize(size)}.`, downloadLink("Download", fileLink(file), name))
        : notice("info", `The pack has ${byteSize(size)}, too much for a download. It lies in ${file}.`),
  },
  {
    title: "Resend room states",
    text: "Tells the tills once more who is in house.",
    label: "Resend",
    cmd: Command.createSwitches,
    show: () => notice("good", "The room states were requested."),
  },
  {
    title: "Export call charges",
    text: "The tariff tables, as a file that another installation can import.",
    label: "Export",
    cmd: Command.exportCallCharges,
    show: ({ file, name }) => notice("good", "The file is ready.", downloadLink("Download", fileLink(file), name)),
  },
];

function tool(view, { title, text, label, cmd, fields: describeFields, later, show }) {
  const fields = describeFields?.().map((description) => new Field(description)) ?? [];
  const result = h("div.outcome", { role: "status" });

  async function submit(values) {
    fill(result);
    const answer = await ask(Events.command, { ...values, cmd });
    fill(result, later ? progress("Working…") : show(answer));
  }

  if (later) {
    view.on(later, async (answer) => {
      const refused = onFailure(({ message }) => notice("bad", message));
      fill(result, await Promise.resolve(answer).then(accepted).then(show, refused));
    });
  }
  const content = [
    h(
      "div.fields.pairs",
      fields.map(({ element }) => element),
    ),
    result,
  ];
  return card({ title, text }, form({ fields, content, submit, label, kind: "plain" }));
}

export async function tools(view) {
  view.reload = () => {};
  return h(
    "div.cells.even",
    TOOLS.map((definition) => tool(view, definition)),
  );
}
