const STORAGE_KEY = "orvan.session";

/** What "kiv.json" told about the installation (`meta`), the user (`account`) and the menu (`config`). */
export const session = { meta: {}, account: {}, config: {} };

/** Ids have 63 bits, more than a number holds, and so stay texts. */
export function sessionId() {
  return sessionStorage.getItem(STORAGE_KEY) ?? "0";
}

export function rememberSession(id) {
  sessionStorage.setItem(STORAGE_KEY, id);
}

/**
 * The fragment is "#view", or "#view?reason" on the way to the login page, where a view may also be asked for what to
 * show ("#logs?file=…&find=…"). It outlives the server's redirects.
 */
export function readFragment() {
  const [view, reason] = location.hash.slice(1).split("?");
  return { view, reason };
}

let leaving = false;

/** Leaves for the login page, which tells the reason and leads back to the present view. */
export function goToLogin(reason, origin = location.origin) {
  if (leaving) return;
  leaving = true;
  sessionStorage.removeItem(STORAGE_KEY);
  location.assign(`${origin}/kiv/login.html#${readFragment().view}?${reason}`);
}
