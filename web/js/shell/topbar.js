import { Events, on } from "../server/events.js";
import { session } from "../server/session.js";
import { isConnected, send } from "../server/socket.js";
import { isActive, status } from "../server/status.js";
import { dialog } from "../ui/dialog.js";
import { fill, h, update } from "../ui/dom.js";
import { Field } from "../ui/field.js";
import { count } from "../ui/format.js";
import { badge, button, facts, iconButton, toast } from "../ui/widgets.js";
import { logOut } from "./connection.js";

function showPeers() {
  const note = new Field({ name: "text", label: "Note to everyone", required: true, trim: true });
  const describe = ({ name, user, admin, online }) => [
    `${user ?? name}${admin ? " (administrator)" : ""}`,
    online ? badge("good", "Online") : badge("plain", "Away"),
  ];
  return dialog({
    title: "Also logged in",
    fields: [note],
    content: h("div.stack", facts(status.peers.map(describe)), note.element),
    label: "Send",
    cancelLabel: "Close",
    submit: ({ text }) => send(Events.note, { from: session.account.name, text }),
  });
}

function showNote({ from, text }) {
  if (typeof from === "string" && typeof text === "string") toast("info", `${from}: ${text}`, { stay: true });
}

function stateBadge() {
  if (!isConnected()) return badge("bad", "No answer");
  return isActive() ? badge("good", "Active") : badge("plain", "Inactive");
}

export function drawTopbar() {
  const station = h("div.station");
  const peers = h("div");
  const draw = () => {
    const { label, stationID } = session.meta;
    const online = status.peers.filter((peer) => peer.online).length;
    update(
      station,
      h("strong", Number(stationID) ? `Station ${stationID}` : "New installation"),
      label && h("span.muted", label),
      stateBadge(),
    );
    update(peers, online > 0 && button(count(online, "other user"), showPeers, { kind: "quiet" }));
  };
  on(Events.statusChanged, draw);
  on(Events.note, showNote);
  draw();

  const { name } = session.account;
  fill(
    document.getElementById("topbar"),
    station,
    peers,
    h("div.user", h("span.avatar", { "aria-hidden": "true" }, name.charAt(0).toUpperCase()), name),
    iconButton("logout", "Log out", () => logOut()),
  );
}
