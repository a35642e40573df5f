import { fileLink, get } from "../server/api.js";
import { Failure, Results, onFailure } from "../server/failure.js";
import { session } from "../server/session.js";
import { fill, h } from "../ui/dom.js";
import { Field } from "../ui/field.js";
import { form } from "../ui/form.js";
import { baseName, count } from "../ui/format.js";
import { badge, card, downloadLink, emptyState, notice, progress } from "../ui/widgets.js";

const SHOWN_LINES = 1000;

async function searchFolder(folder, names, text) {
  try {
    return (await get("proxy/search/", { f: folder, m: names, p: text })).files ?? [];
  } catch (failure) {
    if (failure.code === Results.invalidResource) return []; // the folder is made with its first file
    throw failure;
  }
}

/** The server searches a whole tree, and expanded archives in the cache have the main log's name too. */
async function searchMainLog(text) {
  const { logFile } = session.meta;
  const name = baseName(logFile);
  const files = await searchFolder(logFile.slice(0, -name.length), `^\\Q${name}\\E$`, text);
  return files.filter(({ file }) => file === logFile);
}

function highlighted(line, text) {
  return line.split(text).flatMap((piece, index) => (index ? [h("mark", text), piece] : [piece]));
}

/**
 * The lines of one file that hold the text, as [{ line, data }] with the line's number. The server counts lines by
 * their line feeds, while failpost.log and the device logs end theirs with a carriage return alone: those are told
 * apart here, without numbers.
 */
export async function findLines(file, text) {
  const hits = (await get("proxy/search/hits/", { f: file, p: text })).files[0]?.data ?? [];
  return hits.flatMap(({ line, data }) => {
    const pieces = data.split("\r").filter(Boolean);
    const entries = pieces.filter((entry) => entry.includes(text));
    return entries.map((entry) => ({ line: pieces.length > 1 ? "" : line, data: entry }));
  });
}

/** Those lines, the last 1000 at most, with a link to download the file. */
export function showLines(lines, file, text) {
  return [
    h(
      "div.scroller",
      h(
        "table.hits",
        lines.slice(-SHOWN_LINES).map(({ line, data }) => h("tr", h("th", line), h("td", highlighted(data, text)))),
      ),
    ),
    lines.length > SHOWN_LINES &&
      notice("info", `These are the last ${SHOWN_LINES} of ${count(lines.length, "line")}.`),
    downloadLink("Download the file", fileLink(file), baseName(file)),
  ];
}

async function matchingLines(file, text) {
  return showLines(await findLines(file, text), file, text);
}

function result({ file, match, error }, text, open) {
  const body = h("div.lines", progress("Reading…"));
  const element = h(
    "details.result",
    { open },
    h(
      "summary",
      h("span", file.replace(session.meta.path, "")),
      error ? badge("warn", error) : badge("info", count(match.length, "hit")),
    ),
    body,
  );
  const load = async () =>
    fill(body, await matchingLines(file, text).catch(onFailure(({ message }) => notice("bad", message))));
  element.addEventListener("toggle", load, { once: true });
  return element;
}

/** A search that finds too much, or takes too long, says what to leave out. */
function narrowing({ hint }, archives) {
  const what = hint === "too many hits" ? "More than 250,000 lines match." : "The search took too long.";
  const withoutArchives = archives ? " Switch off the archives and posting files, or search" : " Search";
  return `${what}${withoutArchives} for a longer text that fewer lines hold, such as an invoice number, a room or a time like “2024.07.01 19:3”.`;
}

export async function search(view) {
  const results = h("div");
  const fields = [
    new Field({
      name: "text",
      label: "Text",
      required: true,
      hint: "Upper and lower case count.",
      check: (text) => text.includes("&") && "The search cannot look for “&”.",
    }),
    new Field({ name: "archives", label: "Archives and posting files too", type: "switch", value: true }),
  ];

  async function submit({ text, archives }) {
    const searching = (what) => fill(results, card({}, h("div.loading", progress(`Searching ${what}…`))));
    try {
      searching("the main log");
      const files = await searchMainLog(text);
      if (archives) {
        searching("the archives");
        files.push(...(await searchFolder(`${session.meta.path}logs/`, "\\.(log|zip|gz)$", text)));
      }
      const found = files.filter(({ match, error }) => match || error);
      fill(
        results,
        card(
          { title: "Results", text: `${count(files.length, "file")} searched.` },
          found.length
            ? found.map((file, index) => result(file, text, index === 0))
            : emptyState("search", "Nothing was found"),
        ),
      );
    } catch (failure) {
      fill(results);
      if (failure.code === Results.longRunningTask) throw new Failure(narrowing(failure, archives));
      throw failure;
    }
  }

  view.reload = () => {};
  const element = form({ fields, submit, label: "Search" });
  element.classList.add("search");
  return [card({ title: "Search the logs" }, element), results];
}
