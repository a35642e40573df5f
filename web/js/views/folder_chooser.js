import { get } from "../server/api.js";
import { Failure, Results, onFailure } from "../server/failure.js";
import { dialog } from "../ui/dialog.js";
import { fill, h } from "../ui/dom.js";
import { button, emptyState, iconButton, notice, progress } from "../ui/widgets.js";

const withSlash = (path) => path.replace(/[\\/]*$/, "/");

/** Above a root comes "", the list of drives. */
const parentOf = (path) => path.replace(/[^\\/]*[\\/]$/, "");

/** Lets the user walk the folders of the "local" machine or the connector's ("remote"). Resolves to a path, or null. */
export async function chooseFolder(side, start) {
  const place = h("code");
  const list = h("div.folders", { tabindex: "-1" });
  let current;

  function explain({ code, message }) {
    return notice(
      "warn",
      side === "remote" && code === Results.unavailable ? "The connector is not connected." : message,
    );
  }

  async function listFolders(path) {
    const { data } = await get(`proxy/get/${side}/path/`, { node: path });
    return data?.length
      ? data.map(({ id, name }) =>
          button(String(name), () => open(withSlash(String(id))), { kind: "quiet", icon: "folder" }),
        )
      : emptyState("folder", "No folders in here");
  }

  async function open(path) {
    current = path;
    place.textContent = path || "Drives";
    fill(list, progress("Reading…")).focus();
    const content = await listFolders(path).catch(onFailure(explain));
    if (current === path) fill(list, content);
  }

  open(start && withSlash(start));
  const chosen = await dialog({
    title: side === "local" ? "Folder on this machine" : "Folder on the connector's machine",
    content: h(
      "div.chooser",
      h(
        "div.place",
        iconButton("up", "One level up", () => void open(parentOf(current))),
        place,
      ),
      list,
    ),
    label: "Use this folder",
    submit() {
      if (!current) throw new Failure("Open a drive first.");
    },
  });
  return chosen ? current : null;
}
