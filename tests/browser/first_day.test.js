import assert from "node:assert/strict";
import { answer, card, enter, journey, open, press, see } from "./harness.js";

journey("a new user sets the interface up, and releases a blocked posting", async ({ stage, logIn }) => {
  await stage.start_new("d:/tills/exchange/");
  await stage.know_articles(40);
  const ports = await stage.addresses();

  const page = await logIn();
  await see(page, /^Welcome/);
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

  await open(page, "Dashboard");
  await press(page, "Activate");
  await see(card(page, "PMS"), "Connected");
  await see(card(page, "Connector"), "Connected");
  await see(card(page, "Devices"), "Running");

  await stage.sell(1001, "24,00", "Schnitzel", 7);
  await see(card(page, "Problems"), /The TAA 9999 .* PG 7.* does not exist/);
  await see(card(page, "Queue"), "POS guest posting");
  assert.deepEqual(await stage.booked_articles(), []);

  await open(page, "Mappings", "Product groups");
  await press(page, "Add row");
  await answer(page, "Save", { "From group": 7, "To group": 7, "PMS article (TAA)": 40, Description: "Kitchen" });
  await open(page, "Dashboard");
  await see(card(page, "Waiting messages"), "0");
  assert.deepEqual(await stage.booked_articles(), [40]);

  await press(page, "Clear all");
  await answer(page, "Clear all");
  await see(page, "Nothing has gone wrong");

  await stage.restart();
  assert.equal(await stage.setting("System/Active"), "1");
});
