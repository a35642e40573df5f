import { Events } from "../server/events.js";
import { onFailure } from "../server/failure.js";
import { ask } from "../server/socket.js";
import { fill, h } from "../ui/dom.js";
import { button, card } from "../ui/widgets.js";

/** By the xterm colour that the console names. Any other is plain. */
const COLOURS = new Map([
  [7, "dim"],
  [82, "green"],
  [117, "blue"],
  [178, "yellow"],
  [196, "red"],
  [208, "orange"],
]);

const MARK = /<!\[CDATA\[(.*?)\]\]>|<!--(\d+)-->/gs;

/** The console's text as coloured spans. A mark within CDATA is text like any other. */
function colourise(buffer) {
  const spans = [h("span")];
  const write = (text) => spans.at(-1).append(text.replace(/[\r\0]/g, ""));
  let position = 0;
  for (const { 0: mark, 1: literal, 2: colour, index } of buffer.matchAll(MARK)) {
    write(buffer.slice(position, index));
    if (colour) spans.push(h("span", { class: COLOURS.get(Number(colour)) }));
    else write(literal);
    position = index + mark.length;
  }
  write(buffer.slice(position));
  return spans;
}

/** The arrow keys walk through earlier commands. */
function recall(input, history) {
  let back = 0;
  input.addEventListener("keydown", (event) => {
    const step = { ArrowUp: 1, ArrowDown: -1 }[event.key];
    if (event.key === "Enter") back = 0;
    if (!step) return;
    event.preventDefault();
    back = Math.min(Math.max(back + step, 0), history.length);
    input.value = back ? history.at(-back) : "";
  });
}

export async function webConsole(view) {
  const output = h(
    "pre.terminal",
    { tabindex: "0", role: "log", "aria-label": "Output" },
    h("span.dim", "Begin with “dir”, which shows the state of the interface.\n"),
  );
  const input = h("input", {
    "aria-label": "Command",
    placeholder: "Command",
    autocomplete: "off",
    autocapitalize: "off",
    spellcheck: "false",
  });
  const history = [];
  recall(input, history);

  async function onsubmit(event) {
    event.preventDefault();
    const cmd = input.value.trim();
    input.value = "";
    if (!cmd) return;
    history.push(cmd);
    output.append(`${cmd}\n`);
    output.append(
      ...(await ask(Events.command, { console: true, cmd }).then(
        ({ buffer }) => colourise(buffer),
        onFailure(({ message }) => [h("span.red", `${message}\n`)]),
      )),
    );
    output.scrollTop = output.scrollHeight;
  }

  view.reload = () => {};
  fill(
    view.actions,
    button("Clear", () => fill(output)),
  );
  requestAnimationFrame(() => input.focus());
  return card({}, output, h("form.prompt", { onsubmit }, input, h("button.button.primary", "Run")));
}
