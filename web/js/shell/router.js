import { Events, on } from "../server/events.js";
import { onFailure, quietly } from "../server/failure.js";
import { readFragment } from "../server/session.js";
import { confirmed } from "../ui/dialog.js";
import { fill, h } from "../ui/dom.js";
import { icon } from "../ui/icons.js";
import { button, card, emptyState, progress, toast } from "../ui/widgets.js";
import { everyMenu, offeredMenu } from "./menu.js";
import { View } from "./view.js";

const main = document.getElementById("view");

let current = null; // { key, view }

const pagesOf = (sections) =>
  sections.flatMap(({ entries }) => entries).flatMap((entry) => entry.pages.map((page) => ({ entry, page })));

/** The page that the fragment names, or else the first one, and its entry of the menu. */
function findPage(sections) {
  const pages = pagesOf(sections);
  return pages.find(({ page }) => page.key === readFragment().view) ?? pages[0];
}

/** A page that exists, but is not offered to this user, is one for administrators. */
function isWithheld(key, sections) {
  const offered = (list) => list.some(({ page }) => page.key === key);
  return !offered(pagesOf(sections)) && offered(pagesOf(everyMenu()));
}

function withheld(entry) {
  return card(
    {},
    emptyState(
      "user",
      `${entry.title} needs an administrator`,
      "Your account may not use this page. Log in as an administrator to use it.",
      h("a.button.plain", { href: "#dashboard" }, "Open the dashboard"),
    ),
  );
}

function drawMenu(sections, activeEntry) {
  const item = (entry) =>
    h(
      "a",
      { href: `#${entry.pages[0].key}`, "aria-current": entry === activeEntry && "page" },
      icon(entry.icon),
      h("span", entry.title),
    );
  fill(
    document.getElementById("menu"),
    sections.map(({ title, entries }) => h("div.group", title && h("p.label", title), entries.map(item))),
  );
}

function pageTabs({ title, pages }, activePage) {
  const tab = (page) => h("a", { href: `#${page.key}`, "aria-current": page === activePage && "page" }, page.title);
  return pages.length > 1 && h("nav.tabs", { "aria-label": title }, pages.map(tab));
}

function loadFailure(view, { message }) {
  view.reload = show; // the page's own would fill elements that were never shown
  return card({}, emptyState("warning", "This page could not be loaded", message, button("Try again", show)));
}

async function show() {
  const sections = offeredMenu();
  const asked = readFragment().view;
  if (isWithheld(asked, sections)) {
    const { entry } = pagesOf(everyMenu()).find(({ page }) => page.key === asked);
    current?.view.close();
    current = { key: asked, view: new View(show) };
    document.title = `${entry.title} - Orvan`;
    drawMenu(sections, null);
    fill(main, h("header.title", h("h1", entry.title)), h("div.content", withheld(entry)));
    return;
  }
  const { entry, page } = findPage(sections);
  const view = new View(show);
  current?.view.close();
  current = { key: page.key, view };

  document.title = `${page.title ?? entry.title} - Orvan`;
  drawMenu(sections, entry);
  const content = h("div.content", h("div.loading", progress("Loading…")));
  fill(main, h("header.title", h("h1", entry.title), view.actions), pageTabs(entry, page), content);
  fill(content, await page.render(view).catch(onFailure((failure) => loadFailure(view, failure))));
}

async function navigate() {
  const mayLeave =
    !current.view.hasUnsavedChanges() ||
    (await confirmed("Leave without saving?", "Your changes on this page will be lost.", "Leave"));
  if (!mayLeave) return history.replaceState(null, "", `#${current.key}`);
  main.focus({ preventScroll: true });
  scrollTo(0, 0);
  return show();
}

function reload() {
  return current.view.hasUnsavedChanges() || quietly(current.view.reload);
}

export function startRouter() {
  addEventListener("hashchange", navigate);
  on([Events.peerChangedData, Events.import, Events.connected], reload);
  on(Events.peerChangedData, () => {
    if (current.view.hasUnsavedChanges()) toast("warn", "Another user has changed data. This page may be out of date.");
  });
  show();
}
