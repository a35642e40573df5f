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

/** Asks for a salt and answers it with the two proofs; once more with a new salt when the server no longer held the
 * first. Resolves to the session: its id, location and hint. */
export async function logIn(name, password) {
  for (let attempt = 1; ; attempt++) {
    const token = { "x-kiv-t": crypto.getRandomValues(new Uint32Array(4)).join("-") };
    const { salt } = await loginStep(token);
    if (!salt) throw new Failure("The server is busy. Please try again in a moment.");
    const answer = await loginStep({
      ...token,
      "x-kiv-i": sha1(salt.id + base64(accountName(name))),
      "x-kiv-s": sha1(password),
    });
    if (answer.success) return answer.session;
    if (answer.expired && attempt < 2) continue;
    if (answer.expired) throw new Failure("The login took too long. Please try again.");
    if (answer.checked === false) {
      const seconds = Math.max(1, Math.ceil((answer.retry ?? 0) / 1000));
      throw new Failure(
        "The password was not checked: another client at your address has just failed to log in. " +
          `Try again in ${seconds} ${seconds === 1 ? "second" : "seconds"}.`,
      );
    }
    throw new Failure("The name or the password is wrong.");
  }
}
