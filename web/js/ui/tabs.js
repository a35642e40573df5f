import { h, newId } from "./dom.js";

const ARROWS = { ArrowLeft: -1, ArrowRight: 1 };

/** Tabs over pages of `title` and `content`. Returns the `element`, and `reveal`, which turns to the page of a node. */
export function tabs(pages) {
  const handles = pages.map(({ title }, index) =>
    h("button", { type: "button", role: "tab", id: newId(), onclick: () => select(index) }, title),
  );
  const panels = pages.map(({ content }, index) =>
    h("div", { role: "tabpanel", "aria-labelledby": handles[index].id }, content),
  );

  function select(chosen) {
    handles.forEach((handle, index) => {
      handle.setAttribute("aria-selected", String(index === chosen));
      handle.tabIndex = index === chosen ? 0 : -1;
      panels[index].hidden = index !== chosen;
    });
  }

  function onkeydown({ key, target }) {
    if (!ARROWS[key]) return;
    const next = (handles.indexOf(target) + ARROWS[key] + handles.length) % handles.length;
    select(next);
    handles[next].focus();
  }

  select(0);
  return {
    element: h("div.stack", h("div.tabs", { role: "tablist", onkeydown }, handles), panels),
    reveal: (node) => select(panels.findIndex((panel) => panel.contains(node))),
  };
}
