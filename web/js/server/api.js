import { Failure, Results, accepted, unreachable } from "./failure.js";
import { goToLogin, sessionId } from "./session.js";

const ROOT = "/kiv/api/v1/";

function address(path, query = {}) {
  const pairs = Object.entries(query).map(([name, value]) => `${name}=${encodeURIComponent(value)}`);
  return ROOT + path + (pairs.length ? `?${pairs.join("&")}` : "");
}

/** An address for a download link, which cannot carry the session in a header. */
export function link(path, query) {
  return address(path, { ...query, s: sessionId() });
}

export function fileLink(file) {
  return link("proxy/get/file/", { f: file, dl: 1 });
}

/** The status, headers and bytes of the answer, whatever its status. */
export async function request(method, path, { query, headers, body } = {}) {
  try {
    const response = await fetch(address(path, query), {
      method,
      body,
      headers: { "x-kiv-session": sessionId(), ...headers },
      cache: "no-store",
    });
    return { ok: response.ok, status: response.status, headers: response.headers, bytes: await response.arrayBuffer() };
  } catch {
    throw unreachable();
  }
}

async function call(method, path, options) {
  const { ok, status, bytes } = await request(method, path, options);
  if (status === Results.unavailable) throw new Failure("Orvan is busy. Try again in a moment.", status);
  if (!ok) throw new Failure(`The request failed with status ${status}.`, status);
  const answer = JSON.parse(new TextDecoder().decode(bytes));
  if (answer.event === Results.invalidSession) goToLogin("expired");
  return accepted(answer);
}

export function get(path, query) {
  return call("GET", path, { query });
}

export function post(path, message) {
  return call("POST", path, { body: JSON.stringify(message), headers: { "Content-Type": "application/json" } });
}

export function remove(path) {
  return call("DELETE", path);
}

/** Resolves to the HTTP status. `onProgress` gets the share that is sent, from 0 to 1. */
export function upload(file, onProgress) {
  return new Promise((resolve, reject) => {
    const body = new FormData();
    body.append("file", file);
    const transfer = new XMLHttpRequest();
    transfer.upload.onprogress = ({ loaded, total }) => onProgress(loaded / total);
    transfer.onload = () => resolve(transfer.status);
    transfer.onerror = () => reject(unreachable());
    transfer.open("POST", address("upload/"));
    transfer.setRequestHeader("x-kiv-session", sessionId());
    transfer.send(body);
  });
}
