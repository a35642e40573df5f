// Everything on the page is made here, and a text always becomes a text node: server data is never parsed as markup.

const present = (children) => children.flat(Infinity).filter((child) => child || child === 0);

/**
 * An element: h("a.button.primary", { href, onclick }, "Text", otherElement).
 * The attributes are optional. Attributes and children that are false, null or undefined are left out.
 */
export function h(selector, ...children) {
  const [tag, ...classes] = selector.split(".");
  const element = document.createElement(tag);
  if (classes.length) element.className = classes.join(" ");
  const attributes = children[0]?.constructor === Object ? children.shift() : {};
  for (const [name, value] of Object.entries(attributes)) {
    if (name.startsWith("on")) element.addEventListener(name.slice(2), value);
    else if (value === true) element.setAttribute(name, "");
    else if (value !== false && value != null) element.setAttribute(name, value);
  }
  element.append(...present(children));
  return element;
}

export function fill(element, ...children) {
  element.replaceChildren(...present(children));
  return element;
}

const lastUpdates = new WeakMap();

/** As `fill`, but leaves the element alone when the content is as last time, so that focus and selection stay. */
export function update(element, ...children) {
  const next = fill(new DocumentFragment(), ...children);
  if (lastUpdates.get(element)?.isEqualNode(next)) return;
  lastUpdates.set(element, next.cloneNode(true));
  element.replaceChildren(next);
}

let ids = 0;

export function newId() {
  return `id-${++ids}`;
}
