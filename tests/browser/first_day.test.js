import assert from "node:assert/strict";
import { answer, card, enter, journey, open, press, see } from "./harness.js";

journey("a new installation is set up in the browser alone, and books a till's receipt", async ({ stage, logIn }) => {
  await stage.start_new("d:/tills/exchange/");
  const ports = await stage.addresses();

  const page = await logIn();
  await see(page, /^Welcome.* port of the connector under nVia/);
  await enter(card(page, "ComServer"), { Port: ports.pms, "Station ID": 11 });
  await enter(card(page, "nVia"), { Port: ports.connector });
  await press(page, "Save");

  await page.getByRole("link", { name: "Open devices" }).click();
  await see(card(page, "Connector"), "COM1, COM2");
  await press(page, "Edit");
  await enter(page, { Name: "Restaurant", Kind: { label: "File exchange" } });
  await press(page, "Choose a remote folder");
  await press(page, "exchange");
  await answer(page, "Use this folder");
  await answer(page, "Save");
  await see(card(page, "Restaurant"), "d:/tills/exchange/");

  await open(page, "Dashboard");
  await press(page, "Activate");
  await see(card(page, "PMS"), "Connected");
  await see(card(page, "Connector"), "Connected");
  await see(card(page, "Devices"), "Running");
  await see(card(page, "Interface"), "Ready for receipts");

  await stage.sell(1001, "24,00", "Schnitzel", 7);
  assert.deepEqual(await stage.wait_for_bookings(1), [9999]);
  await see(card(page, "Waiting messages"), "0");
  await see(card(page, "Problems"), "Nothing is wrong now.");

  await stage.restart();
  assert.equal(await stage.setting("System/Active"), "1");
  assert.equal(await stage.setting("Config/RemoteDataPath"), "d:/tills/exchange/");
});

journey("an exchange folder that Orvan cannot watch leads to its device, which says so, and saving mends it", async ({
  stage,
  logIn,
}) => {
  await stage.start_active({ "Config/RemoteDataPath": "e:/elsewhere/" });
  const page = await logIn();
  const problems = card(page, "Problems");
  await see(problems, /^Orvan cannot watch “e:\/elsewhere\/” at the connector\. Edit the file device/);
  await see(problems, /^The connector cannot watch the exchange folder 'e:\/elsewhere\/' of device 'Tills'/);
  await see(card(page, "Interface"), "The exchange folder cannot be watched.");
  await problems.getByRole("link", { name: "Set the exchange folder" }).first().click();
  const device = card(page, "Tills");
  await see(device, "e:/elsewhere/, not the exchange folder: edit to correct");

  await press(device, "Edit");
  await see(page.getByRole("dialog"), /^Orvan takes the tills' files from “e:\/elsewhere\/”, not from this device's/);
  await answer(page, "Save");
  await device.getByText(/not the exchange folder/).waitFor({ state: "detached" });
  assert.equal(await stage.setting("Config/RemoteDataPath"), "c:/tmp/");
});

journey("a second file device keeps its folder to itself, and saving either leaves the exchange where it was", async ({
  stage,
  logIn,
}) => {
  await stage.start_active();
  const page = await logIn();
  await open(page, "Devices");
  await press(page, "Add device");
  await answer(page, "Save", { Name: "Bar", "Exchange folder": "e:/bar/" });
  const [tills, bar] = [card(page, "Tills"), card(page, "Bar")];
  await see(tills, "Orvan takes them from here");
  await bar.waitFor();

  for (const device of [tills, bar]) {
    await press(device, "Edit");
    await answer(page, "Save");
  }
  await see(card(page, "Tills"), "Orvan takes them from here");
  assert.equal(await card(page, "Bar").getByText(/Orvan takes|edit to correct/).count(), 0);
  assert.equal((await stage.setting("Config/RemoteDataPath")) ?? "c:/tmp/", "c:/tmp/"); // unset is the default
  assert.equal(await stage.setting("Config/ExchangeDevice"), "1");

  await open(page, "Dashboard");
  await see(card(page, "Problems"), "Nothing is wrong now.");
});

journey("a saved device is set up again while the connector's card stays connected", async ({ stage, logIn }) => {
  await stage.start_active();
  const page = await logIn();
  await open(page, "Devices");
  const connector = card(page, "Connector");
  await see(connector, "Connected");
  await connector.evaluate((element) => {
    window.linkShownLost = false;
    const look = () => (window.linkShownLost ||= element.textContent.includes("Not connected"));
    new MutationObserver(look).observe(element, { subtree: true, childList: true, characterData: true });
  });

  await press(card(page, "Tills"), "Edit");
  await answer(page, "Save");
  await stage.wait_for_output("interface activated", 2);
  await stage.wait_for_output("remote device activated", 2);
  await see(connector, "Connected");
  assert.equal(await page.evaluate(() => window.linkShownLost), false);
  assert.equal(await stage.connections(), 1);
});
