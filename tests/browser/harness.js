// Runs a journey in Chromium against the real program:
//
//     journey("what it shows", async ({ stage, logIn }) => {
//       await stage.start_active();            // any method of stage.py
//       const page = await logIn();
//       await open(page, "Settings");
//     });
//
// A script error or a breach of the pages' security policy fails the journey.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { once } from "node:events";
import { createInterface } from "node:readline";
import test from "node:test";
import { chromium } from "playwright-core";

/** Only a failing test waits that long. */
const PATIENCE_MS = 60_000;

/** Longer than a block of SHA-1, and not ASCII. */
export const ADMIN = ["support", "pässwörd ".repeat(8)];

function startStage() {
  const python = spawn(process.env.PYTHON ?? "python3", ["-B", "-m", "browser.stage"], {
    cwd: new URL("..", import.meta.url),
    stdio: ["pipe", "pipe", "inherit"],
  });
  const answers = createInterface({ input: python.stdout })[Symbol.asyncIterator]();
  const ended = once(python, "exit");

  async function call(...message) {
    python.stdin.write(`${JSON.stringify(message)}\n`);
    const { value = '{"error": "stage.py has ended"}' } = await answers.next();
    const { result, error } = JSON.parse(value);
    if (error) throw new Error(error);
    return result;
  }

  async function close(failed) {
    await call("finish", failed).finally(() => python.stdin.end());
    await ended;
  }

  return {
    close,
    stage: new Proxy(
      {},
      {
        get:
          (_, name) =>
          (...values) =>
            call(name, ...values),
      },
    ),
  };
}

function launchBrowser() {
  const executablePath =
    process.env.CHROMIUM ?? execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
  return chromium.launch({ executablePath });
}

/** A page with a session store of its own, whose script errors go to `errors`. */
async function newPage(browser, errors) {
  const page = await browser.newPage({ viewport: { width: 1360, height: 850 } });
  page.setDefaultTimeout(PATIENCE_MS);
  page.on("pageerror", (error) => errors.push(error.stack));
  page.on("console", (message) => {
    // The browser also reports each refused or lost request, which the pages expect and handle.
    if (message.type() === "error" && !/^Failed to load resource|^WebSocket connection/.test(message.text()))
      errors.push(message.text());
  });
  return page;
}

export async function withStage(body) {
  const errors = [];
  const browser = await launchBrowser();
  const { stage, close } = startStage();

  async function visit() {
    const page = await newPage(browser, errors);
    await page.goto((await stage.addresses()).gui);
    return page;
  }

  let failed = true;
  try {
    await stage.add_account(...ADMIN);
    await body({ stage, visit, logIn: async (account) => logInAt(await visit(), account) });
    failed = false;
  } finally {
    await browser.close();
    await close(failed);
    assert.deepEqual(errors, []);
  }
}

/** The body may call `skip` with the reason where the machine cannot stage what it needs, and return. */
export function journey(name, body) {
  test(name, (context) => withStage((tools) => body({ ...tools, skip: (reason) => context.skip(reason) })));
}

export async function submitLogin(page, [name, password]) {
  await enter(page, { Name: name, Password: password });
  await page.keyboard.press("Enter");
}

export async function logInAt(page, account = ADMIN) {
  await submitLogin(page, account);
  await control(page, "Log out").waitFor();
  return page;
}

/** Follows an entry of the menu, and then one of its tabs. */
export async function open(page, entry, tab) {
  await page.getByRole("navigation", { name: "Main" }).getByRole("link", { name: entry }).click();
  await page.getByRole("heading", { name: entry, level: 1 }).waitFor();
  if (tab) {
    await page.getByRole("navigation", { name: entry }).getByRole("link", { name: tab }).click();
    await card(page, tab).waitFor();
  }
  await page.locator(".loading").waitFor({ state: "detached" });
}

export const card = (page, name) => page.getByRole("region", { name, exact: true });
export const control = (scope, name) => scope.getByRole("button", { name, exact: true });
export const field = (scope, label) => scope.getByLabel(label, { exact: true });
export const row = (page, text) => page.getByRole("row").filter({ hasText: text });

/** Waits until the text can be seen. A string must be the whole text of an element. */
export function see(scope, text) {
  return scope.getByText(text, { exact: true }).first().waitFor();
}

export function press(scope, name) {
  return control(scope, name).click();
}

/** Fills fields by their labels: a boolean sets a switch, and `{ label }` chooses an option. */
export async function enter(scope, values) {
  for (const [label, value] of Object.entries(values)) {
    if (typeof value === "boolean") await field(scope, label).setChecked(value);
    else if (typeof value === "object") await field(scope, label).selectOption(value);
    else await field(scope, label).fill(String(value));
  }
}

/** Fills the open dialog, presses that button, and waits until the dialog is gone. */
export async function answer(page, name, values = {}) {
  const dialog = page.getByRole("dialog").last();
  const element = await dialog.elementHandle();
  await enter(dialog, values);
  await press(dialog, name);
  await element.waitForElementState("hidden");
}

/** Clicks a link, and resolves to the name and the bytes of its download. */
export async function download(page, link) {
  const [file] = await Promise.all([page.waitForEvent("download"), link.click()]);
  const chunks = [];
  for await (const chunk of await file.createReadStream()) chunks.push(chunk);
  return { name: file.suggestedFilename(), bytes: Buffer.concat(chunks) };
}
