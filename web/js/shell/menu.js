import { session } from "../server/session.js";
import { account } from "../views/account.js";
import { webConsole } from "../views/console.js";
import { dashboard } from "../views/dashboard.js";
import { devices } from "../views/devices.js";
import { features } from "../views/features.js";
import { logs } from "../views/logs.js";
import { search } from "../views/search.js";
import { settings } from "../views/settings.js";
import { table } from "../views/table.js";
import { TABLES } from "../views/table_catalog.js";
import { tools } from "../views/tools.js";
import { upload } from "../views/upload.js";

const inServerMenu = (key) => session.config.menu.includes(key);
const always = () => true;
const forAdmins = () => session.account.admin;

/** An entry with one page. */
function single(key, title, icon, render, offered = inServerMenu) {
  return { key, title, icon, offered, pages: [{ key, render }] };
}

/** An entry whose pages are tables, one tab each. */
function tables(key, title, icon) {
  const pages = TABLES[key].map((definition) => ({
    key: definition.key,
    title: definition.title,
    offered: definition.unlisted ? always : inServerMenu,
    render: (view) => table(view, definition),
  }));
  return { key, title, icon, offered: inServerMenu, pages };
}

const SECTIONS = [
  { entries: [single("dashboard", "Dashboard", "dashboard", dashboard)] },
  {
    title: "Setup",
    entries: [
      single("config-kiv", "Settings", "settings", settings),
      single("config-device", "Devices", "device", devices),
      single("setup-feature", "Features", "features", features),
      single("account", "Web account", "user", account, always),
    ],
  },
  {
    title: "Tables",
    entries: [
      tables("mapping", "Mappings", "mapping"),
      tables("pos", "Point of sale", "receipt"),
      tables("special", "Special rooms", "room"),
      tables("internal", "Live data", "data"),
    ],
  },
  {
    title: "Service",
    entries: [
      single("logs", "Logs", "file", logs, always),
      single("search", "Search", "search", search, always),
      single("tools", "Tools", "tools", tools, always),
      single("upload", "Upload", "upload", upload, forAdmins),
      single("console", "Console", "console", webConsole, forAdmins),
    ],
  },
];

function menuWhere(offered) {
  const keep = (items) => items.filter(offered);
  return SECTIONS.map(({ title, entries }) => ({
    title,
    entries: keep(entries).map((entry) => ({ ...entry, pages: keep(entry.pages) })),
  }));
}

const isOffered = (item) => item.offered?.(item.key) ?? true;

/** The sections with the entries and pages that this installation offers to this user. */
export const offeredMenu = () => menuWhere(isOffered);

/** The same for an administrator. */
export const everyMenu = () => menuWhere((item) => item.offered === forAdmins || isOffered(item));
