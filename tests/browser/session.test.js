import assert from "node:assert/strict";
import { ADMIN, answer, card, control, enter, journey, logInAt, open, press, see, submitLogin } from "./harness.js";

const MARKUP = '<img src=x onerror="throw new Error(1)"><b>bold</b>';

journey(
  "the hotel's account is made, sees less, works beside the admin and is removed",
  async ({ stage, visit, logIn }) => {
    await stage.start_active();
    const admin = await logIn();
    await open(admin, "Web account");
    await enter(admin, { Name: "Empfang Süd", "New password": "one", "Repeat the password": "two" });
    await press(admin, "Create account");
    await see(admin, "The passwords differ.");
    await enter(admin, { "Repeat the password": "one" });
    await press(admin, "Create account");
    await control(admin, "Remove account").waitFor();

    const hotel = await visit();
    await submitLogin(hotel, ["Empfang Süd", "two"]);
    await see(hotel, "The name or the password is wrong.");
    await logInAt(hotel, ["Empfang Süd", "one"]);
    await open(hotel, "Settings");
    assert.equal(await hotel.getByRole("link", { name: "Console" }).count(), 0);
    assert.equal(await hotel.getByRole("link", { name: "Upload" }).count(), 0);
    assert.equal(await hotel.getByRole("tab", { name: "Internal 1" }).count(), 0);
    await hotel.evaluate(() => (location.hash = "console"));
    await see(hotel, "Console needs an administrator");

    await open(hotel, "Point of sale", "Outlets");
    await open(admin, "Point of sale", "Outlets");
    await press(admin, "Add row");
    await answer(admin, "Save", { Outlet: 3, Description: "Roof bar" });
    await see(hotel, "Roof bar");

    await press(admin, "1 other user");
    await answer(admin, "Send", { "Note to everyone": MARKUP });
    await see(hotel, `support: ${MARKUP}`);

    await press(hotel, "Log out");
    await see(hotel, "You have logged out.");
    await control(admin, "1 other user").waitFor({ state: "detached" });

    await open(admin, "Web account");
    await press(admin, "Remove account");
    await answer(admin, "Remove");
    await submitLogin(hotel, ["Empfang Süd", "one"]);
    await see(hotel, "The name or the password is wrong.");
  },
);

journey("the page follows the server through a move, a restart and a shutdown", async ({ stage, logIn }) => {
  await stage.start_active();
  const page = await logIn();
  const { free } = await stage.addresses();
  await open(page, "Settings");
  await page.getByRole("tab", { name: "Internal 1" }).click();
  await enter(page, { "GUI port": free });
  await press(page, "Save");
  await see(page, /has moved to this address/);
  assert.equal(new URL(page.url()).port, String(free));
  await logInAt(page);
  await card(page, "ComServer").waitFor();

  await stage.restart();
  await see(page, "Your session has ended.");
  await logInAt(page);

  await open(page, "Dashboard");
  await see(card(page, "Connector"), "Connected");
  await stage.peer("connector", "go_away");
  await see(card(page, "Connector"), "Not connected");
  await press(page, "Deactivate");
  await answer(page, "Deactivate");
  await see(card(page, "Interface"), "Inactive");
  await press(page, "Shut down");
  await answer(page, "Shut down");
  assert.equal(await stage.wait_for_exit(), 0);
  await see(page, /Orvan has been shut down/);
});

journey("a page that is left alone logs out", async ({ stage, visit }) => {
  await stage.start_active();
  const page = await visit();
  await page.clock.install();
  await logInAt(page, ADMIN);
  await open(page, "Features");
  await page.clock.fastForward("14:00");
  await open(page, "Tools");
  await page.clock.fastForward("14:00");
  await open(page, "Features");
  await page.clock.fastForward("15:01");
  await see(page, /logged out after a while/);
});

journey("a server that falls silent is not shown as working", async ({ stage, visit }) => {
  await stage.start_active();
  const page = await visit();
  await page.clock.install();
  await logInAt(page);
  await see(card(page, "Interface"), "Active");

  await stage.freeze(true);
  try {
    await page.clock.runFor("00:35");
    await see(page, /The connection to Orvan is lost/);
    await see(card(page, "Interface"), "Unknown");
  } finally {
    await stage.freeze(false);
  }
  await see(card(page, "Interface"), "Active");
});

// The regular port belongs to whatever else runs on this machine, so both the news and that port are played here.
journey("the page follows to the regular port when the PMS is first found", async ({ stage, visit }) => {
  await stage.start_active();
  const page = await visit();
  let socket;
  await page.routeWebSocket(/\/kiv\/ws/, (route) => (socket = route).connectToServer());
  await page.route("http://127.0.0.1:7756/**", (route) => route.fulfill({ body: "here", contentType: "text/html" }));
  await logInAt(page);
  await open(page, "Tools");

  socket.send('{"event":13003}');
  await see(page, /moving to port 7756/);
  await socket.close();
  await page.waitForURL("http://127.0.0.1:7756/kiv/login.html#tools?detected");
});

journey("the owner behind a stranger's address hears that the password was not checked", async ({ stage, visit }) => {
  await stage.start_active();
  const stranger = await visit();
  const guess = async () => {
    const answered = stranger.waitForResponse((response) => response.request().headers()["x-kiv-s"] !== undefined);
    await submitLogin(stranger, [ADMIN[0], "wrong"]);
    return answered;
  };
  // The test build divides the waits by ten: after five failures the next try waits 1.6 s, and its answer with it.
  for (let failures = 0; failures < 5; failures++) await guess();
  const held = guess();
  await stranger.waitForRequest((request) => request.headers()["x-kiv-s"] !== undefined);

  const owner = await visit();
  await submitLogin(owner, ADMIN);
  await see(owner, /The password was not checked: another client at your address has just failed to log in\. Try again in \d seconds?\./);
  await held;
  await logInAt(owner);
});

journey("a login whose challenge was pushed out asks for another and logs in", async ({ stage, visit }) => {
  await stage.start_active();
  const page = await visit();
  const proofs = [];
  await page.route("**/kiv/login.json", async (route) => {
    if (route.request().headers()["x-kiv-s"] === undefined) return route.continue();
    if (proofs.length === 0) await stage.push_out_challenges();
    const response = await route.fetch();
    proofs.push(await response.json());
    return route.fulfill({ response });
  });
  await logInAt(page);
  assert.deepEqual(proofs[0], { success: false, expired: true });
  assert.equal(proofs[1].success, true);
  assert.equal(proofs.length, 2);
});
