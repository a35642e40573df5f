import assert from "node:assert/strict";
import { answer, card, download, enter, field, journey, open, press, row, see } from "./harness.js";

const MARKUP = "<img src=x onerror=throw(1)><b>Bar</b>";

journey("settings are checked, kept until they are saved, and only changed ones are sent", async ({ stage, logIn }) => {
  await stage.start_active();
  const page = await logIn();
  const tab = (name) => page.getByRole("tab", { name, exact: true }).click();
  await open(page, "Settings");

  await tab("PoS Texts");
  await enter(page, { "Charges main": "$XX" });
  await tab("Service");
  await enter(page, { "Keep backup": 400, "Detailed logging": false });
  assert.ok(await field(page, "Log outgoing packets").isDisabled());
  await enter(page, { "Detailed logging": true });
  await press(page, "Save");
  await see(page, "A $ must begin one of these codes.");
  await enter(page, { "Charges main": "Chef's $PT" });
  await press(page, "Save");
  await see(page, "A setting cannot hold an apostrophe.");
  await enter(page, { "Charges main": "$PT" });
  await press(page, "Save");
  await see(page, "Enter a number from 0 to 365.");
  await enter(page, { "Keep backup": 30 });

  await page.getByRole("link", { name: "Features" }).click();
  await answer(page, "Cancel");
  const [request] = await Promise.all([page.waitForRequest(/interface\/config/), press(page, "Save")]);
  assert.deepEqual(request.postDataJSON().data, [
    { "PosPosting-TemplateChargesMainText": "$PT" },
    { "System-KeepBackupDays": 30 },
  ]);
  await see(page, "No unsaved changes");
  assert.equal(await stage.setting("System/KeepBackupDays"), "30");

  await open(page, "Features");
  await enter(page, { "POS posting level": { index: 1 }, "Profile Posting": true });
  await press(page, "Save");
  await see(page, "The features were saved.");
  for (const key of ["PosPostings", "PasserBy", "AuthorizationSwitch"])
    assert.equal(await stage.setting(`Features/${key}`), "1", key);
});

journey("rows are added, checked, edited, sorted, exported and deleted", async ({ stage, logIn }) => {
  await stage.start_active();
  await stage.query(`WITH RECURSIVE n(i) AS (SELECT 101 UNION SELECT i + 1 FROM n WHERE i < 160)
                     INSERT INTO "Pos.Outlets" SELECT 1, i, 'Stand ' || i FROM n`);
  const page = await logIn();

  await open(page, "Mappings", "Product groups");
  for (const [from, to, name] of [
    [1, 5, MARKUP],
    [1, 5, "Kitchen"],
  ]) {
    await press(page, "Add row");
    await answer(page, "Save", { "From group": from, "To group": to, "PMS article (TAA)": 40, Description: name });
  }
  await see(page, /The marked rows conflict/);
  await press(row(page, "Kitchen"), "Edit");
  await enter(page, { "From group": 6 });
  await press(page, "Save");
  await see(page, "The range ends before it begins.");
  await answer(page, "Save", { "To group": 9 });
  await page.getByText("The marked rows conflict").waitFor({ state: "detached" });

  await press(row(page, MARKUP), "Delete");
  await answer(page, "Delete");
  assert.deepEqual(
    await stage.query('SELECT FromProductGroup, ToProductGroup, Description FROM "Mappings.ProductGroup"'),
    [
      [0, 0, "Default TAA"],
      [6, 9, "Kitchen"],
    ],
  );

  await open(page, "Point of sale", "Shifts");
  await press(page, "Add row");
  await answer(page, "Save", { Shift: 1, From: "06:30", To: "11:00" });
  await see(page, "06:30");
  assert.deepEqual(await stage.query('SELECT FromTime, ToTime FROM "Pos.Shifts" WHERE Shift=1'), [[630, 1100]]);

  await open(page, "Point of sale", "Outlets");
  await press(page, "Outlet");
  await press(page, "Outlet");
  await press(page, "Next");
  assert.match(await page.getByRole("row").nth(1).innerText(), /Stand 110/);
  const { bytes } = await download(page, page.getByRole("link", { name: "Export" }));
  assert.match(String(bytes), /Stand 160.*Stand 101/s);
  await enter(page, { Filter: "stand 15" });
  await see(page, "10 rows");
});

journey("a waiting posting is deleted only after a warning", async ({ stage, logIn }) => {
  await stage.know_articles();
  await stage.start_active();
  const page = await logIn();
  await stage.sell(1001, "4,50", "Beer", 2);
  await see(card(page, "Problems"), /does not exist/);

  await open(page, "Live data", "Waiting messages");
  await press(row(page, "POS guest posting"), "Delete");
  await see(page, "A posting that is deleted here is never booked.");
  await see(page.getByRole("dialog"), /Beer/);
  await page.keyboard.press("Enter");
  assert.equal((await stage.query("SELECT 1 FROM Messages WHERE MessageID=23")).length, 1);
  await press(row(page, "POS guest posting"), "Delete");
  await answer(page, "Delete");
  await open(page, "Dashboard");
  await see(card(page, "Problems"), /removed by user support/);

  await stage.check_in(4712, "102", MARKUP);
  // The check-in stores the row; its name follows with the answer to the program's inquiry, and the page shows the
  // table as it is when it opens.
  await stage.wait_for_rows("SELECT 1 FROM Guests WHERE ResNo=4712 AND DisplayName LIKE '%<b>Bar</b>%'");
  await open(page, "Live data", "Guests in house");
  await row(page, MARKUP).waitFor();
});
