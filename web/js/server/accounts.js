import { Failure, unreachable } from "./failure.js";
import { sha1 } from "./sha1.js";

/** A name as the server stores it, which lowers ASCII letters only. */
export function accountName(text) {
  return text.replace(/[A-Z]/g, (letter) => letter.toLowerCase());
}

function base64(text) {
  return btoa(String.fromCharCode(...new TextEncoder().encode(text)));
}

async function loginStep(headers) {
  try {
    return await (await fetch("/kiv/login.json", { headers, cache: "no-store" })).json();
  } catch {
    throw unreachable();
  }
}

/** Asks for a salt and answers it with the two proofs. Resolves to the session: its id, location and hint. */
export async function logIn(name, password) {
  const token = { "x-kiv-t": crypto.getRandomValues(new Uint32Array(4)).join("-") };
  const { salt } = await loginStep(token);
  const answer = await loginStep({
    ...token,
    "x-kiv-i": sha1(salt.id + base64(accountName(name))),
    "x-kiv-s": sha1(password),
  });
  if (!answer.success) throw new Failure("The name or the password is wrong.");
  return answer.session;
}
