import { request } from "./api.js";
import { Failure } from "./failure.js";

const ROUTE = "proxy/get/file/";
const NOT_MODIFIED = 304;
const RANGE_NOT_SATISFIABLE = 416;

/** Reads the end of a file on the server, and then what is added to it. */
export class FileTail {
  #query;
  #limit;
  #offset = null;
  #modified = null;
  #decoder;

  /** `limit` is the number of bytes to begin with. */
  constructor(file, limit) {
    this.#query = { f: file };
    this.#limit = limit;
  }

  /** Resolves to `{ text, restarted }`; with `restarted` the text replaces what was read before. One call at a time. */
  async read() {
    if (this.#offset !== null) {
      const text = await this.#readOn();
      if (text !== null) return { text, restarted: false };
    }
    this.#offset = Math.max(0, (await this.#size()) - this.#limit);
    this.#modified = null;
    this.#decoder = new TextDecoder();
    const beginsMidLine = this.#offset > 0;
    const text = (await this.#readOn()) ?? "";
    return { text: beginsMidLine ? text.slice(text.indexOf("\n") + 1) : text, restarted: true };
  }

  async #size() {
    const { ok, headers } = await request("HEAD", ROUTE, { query: this.#query });
    if (!ok) throw new Failure("The file cannot be read.");
    return Number(headers.get("Content-Length"));
  }

  /** Null when the file has become shorter, as it does when the log is archived. */
  async #readOn() {
    const unlessUnchanged = this.#modified && {
      "If-Modified-Since": this.#modified,
      "x-kiv-file-offset": this.#offset,
    };
    const { ok, status, headers, bytes } = await request("GET", ROUTE, {
      query: this.#query,
      headers: { Range: `bytes=${this.#offset}-`, ...unlessUnchanged },
    });
    if (status === NOT_MODIFIED) return "";
    if (status === RANGE_NOT_SATISFIABLE) return (await this.#size()) < this.#offset ? null : "";
    if (!ok) throw new Failure("The file cannot be read.");
    this.#offset += bytes.byteLength;
    this.#modified = headers.get("Last-Modified");
    return this.#decoder.decode(bytes, { stream: true });
  }
}
