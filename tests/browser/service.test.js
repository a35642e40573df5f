import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { gzipSync } from "node:zlib";
import { answer, card, download, enter, field, journey, open, press, see } from "./harness.js";

const MARKUP = "<img src=x onerror=throw(1)>";

function upload(page, name, content) {
  const file = { name, mimeType: "application/octet-stream", buffer: Buffer.from(content) };
  return page.getByLabel("Choose a file").setInputFiles(file);
}

journey("every page of the menu opens, and fits a tablet", async ({ stage, logIn }) => {
  await stage.start_active();
  const page = await logIn();
  await page.setViewportSize({ width: 768, height: 1024 });
  const links = (name) => page.getByRole("navigation", { name }).getByRole("link").allInnerTexts();
  let opened = 0;
  for (const entry of await links("Main")) {
    await open(page, entry);
    const tabs = await links(entry);
    for (const tab of tabs.length ? tabs : [undefined]) {
      await open(page, entry, tab);
      assert.equal(await page.getByText("could not be loaded").count(), 0, tab ?? entry);
      assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 768, tab ?? entry);
      ++opened;
    }
  }
  assert.equal(opened, 27);
});

journey("the log is followed live, downloaded and searched", async ({ stage, logIn }) => {
  await stage.start_active();
  const { directory } = await stage.addresses();
  const archive = gzipSync(`first\na needle ${MARKUP}\n`);
  mkdirSync(`${directory}/logs/postings`, { recursive: true });
  writeFileSync(`${directory}/logs/postings/postings.1.txt.gz`, archive);

  const page = await logIn();
  await open(page, "Logs");
  await see(page.getByRole("log"), /interface ready/);
  await stage.sell(1001, "4,50", "Beer", 2);
  await see(page.getByRole("log"), /local postings.pms file deleted/);
  assert.equal((await page.getByRole("log").innerText()).split("interface ready").length, 2);

  await page.getByText("postings", { exact: true }).click();
  assert.deepEqual((await download(page, page.getByRole("link", { name: "postings.1.txt.gz" }))).bytes, archive);

  await open(page, "Search");
  await enter(page, { Text: "a needle" });
  await press(page, "Search");
  await see(card(page, "Results"), `a needle ${MARKUP}`);
  await enter(page, { Text: "no such words" });
  await press(page, "Search");
  await see(page, "Nothing was found");
  writeFileSync(`${directory}/logs/haystack.log`, "straw\n".repeat(250_001));
  await enter(page, { Text: "straw" });
  await press(page, "Search");
  await see(page, /^More than 250,000 lines match\. Switch off the archives/);
});

journey("an import is confirmed, and shows in the tools and the console", async ({ stage, logIn }) => {
  await stage.start_active();
  const page = await logIn();

  await open(page, "Upload");
  await upload(page, "notes.txt", "no");
  await see(page, "Orvan does not take a file of this name.");
  await upload(page, "declined.import", "SELECT 1;\n");
  await answer(page, "Cancel");
  await see(page, /^declined.import .* has arrived/);
  await upload(page, "groups.export", `INSERT INTO 'Mappings.ProductGroup' VALUES (7,7,0,0,0,0,40,'<b>Bar</b>');\n`);
  await see(page, "Import “declined.import” and “groups.export”?");
  await answer(page, "Import");
  await see(page, /An import has started/);
  await see(page, "The import is done.");
  await see(page, "The import of groups.export is done.");
  await upload(page, "broken.import", "NO SQL AT ALL;\n");
  await answer(page, "Import");
  await see(page, /^The import of broken.import did not take every file/);
  await stage.wait_for_rows('SELECT 1 FROM "Mappings.ProductGroup" WHERE TAA=40');

  await open(page, "Tools");
  await enter(card(page, "Test a product group"), { "Product group": 7 });
  await press(card(page, "Test a product group"), "Test");
  await see(page, "It is booked on PMS article 40.");
  await enter(page, { "Dialled number": "0123" });
  await press(card(page, "Test a call charge"), "Test");
  await see(page, "Not supported. (Callcalculation not activated)");
  await press(page, "Create");
  const pack = await download(page, card(page, "Analysis pack").getByRole("link", { name: "Download" }));
  assert.match(pack.name, /^analyse\..*zip$/);
  assert.ok(pack.bytes.includes("data.kiv"));

  await open(page, "Console");
  for (const command of ["cd /sql", "select Description from 'Mappings.ProductGroup'"]) {
    await field(page, "Command").fill(command);
    await page.keyboard.press("Enter");
  }
  await see(page.getByRole("log"), /<b>Bar<\/b>/);
  assert.doesNotMatch(await page.getByRole("log").innerText(), /CDATA|<!--/);
  await see(page.locator(".orange"), /Description/);
});

journey("a call is priced, the tariffs are exported, and the program is updated", async ({ stage, logIn }) => {
  await stage.start_active({ "Features/CallFeature": 1, "Features/CallLevel": 2 });
  const page = await logIn();
  await open(page, "Tools");
  await enter(page, { "Dialled number": "0044123", Time: "2026-03-02 10:30" });
  await press(card(page, "Test a call charge"), "Test");
  await see(page, /^It costs \d+\.\d\d \(time zone: Day, distance zone: International\)/);
  await press(page, "Export");
  const tariffs = await download(page, page.getByRole("link", { name: "Download" }));
  assert.equal(tariffs.name, "cc.export");
  assert.ok(tariffs.bytes.includes("International Rule 1"));

  const next = "#!/bin/sh\necho the next version\n";
  const update = Buffer.from(await stage.trusted_package(next), "hex");
  await open(page, "Upload");
  await upload(page, "orvan (1).zip", update);
  await see(page, /is not installed/);
  await upload(page, "orvan.zip", update);
  await answer(page, "Install");
  assert.equal(await stage.wait_for_exit(), 0);
  assert.equal(readFileSync(`${(await stage.addresses()).directory}/orvan`, "utf8"), next);
});
