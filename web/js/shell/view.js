import { Events, on } from "../server/events.js";
import { quietly } from "../server/failure.js";
import { h } from "../ui/dom.js";

/**
 * What a page is given. A page is an asynchronous function of its View that returns its content.
 * Whatever it starts here ends when the user leaves the page.
 */
export class View {
  #life = new AbortController();

  /** Beside the title, for the page's own buttons. */
  actions = h("div.actions");

  /** A page with a form replaces this, so that it is neither left nor reloaded unasked. */
  hasUnsavedChanges = () => false;

  /** Called when another user has changed data. A page that can do better than start anew replaces it. */
  reload;

  constructor(reload) {
    this.reload = reload;
  }

  get closed() {
    return this.#life.signal.aborted;
  }

  /** Listens to events. A Failure is dropped: the shell tells of a lost connection. */
  on(events, listener) {
    on(events, (message) => quietly(() => listener(message)), this.#life.signal);
  }

  /** Runs the task again and again, with that pause in between, while the page can be seen. */
  every(milliseconds, task) {
    setTimeout(async () => {
      if (this.closed) return;
      if (!document.hidden) await quietly(task);
      this.every(milliseconds, task);
    }, milliseconds);
  }

  /** Draws now, and whenever the shared status changes. */
  followStatus(draw) {
    this.on(Events.statusChanged, draw);
    draw();
  }

  onClose(task) {
    if (this.closed) quietly(task);
    else this.#life.signal.addEventListener("abort", () => quietly(task));
  }

  close() {
    this.#life.abort();
  }
}
