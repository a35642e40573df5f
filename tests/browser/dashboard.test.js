import assert from "node:assert/strict";
import { answer, card, journey, open, press, see } from "./harness.js";

journey("the dashboard says why receipts wait, and leads to the page that mends it", async ({ stage, logIn }) => {
  await stage.start_active();
  await stage.know_articles(40);
  const { pms } = await stage.addresses();
  let page = await logIn();
  const cardsOf = (at) => ["Interface", "Problems", "Waiting messages"].map((name) => card(at, name));
  let [headline, problems, queue] = cardsOf(page);
  const mendedMarks = () => problems.getByText("Mended", { exact: true }).count();
  await see(headline, "Ready for receipts");

  await stage.sell(1001, "24,00", "Schnitzel", 7);
  await see(headline, "Receipts wait");
  await see(headline, "The PMS lacks the article (TAA) 9999.");
  await see(problems, "The PMS lacks the article (TAA) 9999: the postings to it wait.");
  await see(problems, /^The TAA 9999 assigned for a POS guest posting with PG 7/);
  await see(queue, /^The oldest has waited \d+ s/);
  await open(page, "Live data", "Waiting messages");
  await see(page, /TS=2024-07-01T19:30:00/);
  await open(page, "Dashboard");

  await stage.peer("pms", "go_away");
  await see(headline, "The PMS is not connected; the PMS lacks the article (TAA) 9999.");
  await see(problems, "The PMS is not connected. Postings wait until it is back.");
  await see(problems, new RegExp(`^Lost since \\d\\d:\\d\\d, at 127\\.0\\.0\\.1:${pms}$`));
  await see(problems, "Last error: nothing accepts connections on that port");
  await see(card(page, "PMS"), "Last error: nothing accepts connections on that port");

  await problems.getByRole("link", { name: "Map the product groups" }).first().click();
  await page.getByRole("heading", { name: "Mappings", level: 1 }).waitFor();

  // A restart forgets what was blocked, while the posting still waits on the missing TAA.
  await stage.restart();
  page = await logIn();
  [headline, problems, queue] = cardsOf(page);
  await see(headline, "The PMS is not connected.");
  await see(problems, /^The TAA 9999 assigned for a POS guest posting with PG 7/);
  assert.equal(await mendedMarks(), 0);

  await open(page, "Mappings", "Product groups");
  await press(page, "Add row");
  await answer(page, "Save", { "From group": 7, "To group": 7, "PMS article (TAA)": 40, Description: "Kitchen" });

  await open(page, "Dashboard");
  await see(headline, "The PMS is not connected.");
  await see(problems, /^The TAA 9999 assigned for a POS guest posting with PG 7/);
  assert.equal(await mendedMarks(), 0, "the posting has not been booked yet");
  await stage.peer("pms", "come_back");
  assert.deepEqual(await stage.wait_for_bookings(1), [40]);
  await see(headline, "Ready for receipts");
  await see(problems, "Nothing is wrong now.");
  await see(queue, "Nothing to deliver");
  await see(problems, "Mended");
});

journey("the dashboard names what keeps receipts from being taken or booked, with the page for each", async (t) => {
  const { stage, logIn } = t;
  await stage.start_active({ "Features/PosPostings": 0 });
  let page = await logIn();
  let [headline, problems] = ["Interface", "Problems"].map((name) => card(page, name));

  await see(headline, "Receipts wait");
  await see(headline, "POS postings are switched off.");
  await see(problems, "POS postings are switched off: the tills' files are not taken.");
  await problems.getByRole("link", { name: "Check the features" }).click();
  await page.getByRole("heading", { name: "Features", level: 1 }).waitFor();

  await stage.query(`UPDATE "Interface.Config" SET Value='-5' WHERE Section='System' AND Key='StationNumber'`);
  await stage.restart();
  page = await logIn();
  [headline, problems] = ["Interface", "Problems"].map((name) => card(page, name));
  await see(headline, "No receipts are taken: the interface could not be activated.");
  await see(problems, "The interface could not be activated: missing station number.");
  await problems.getByRole("link", { name: "Check the settings" }).click();
  await page.getByRole("heading", { name: "Settings", level: 1 }).waitFor();
});

journey("a posting that the PMS refuses for good is shown with its receipt, amount and room", async (t) => {
  const { stage, logIn } = t;
  await stage.start_active();
  await stage.refuse_next("PostCharge", 2000, 4);
  const page = await logIn();
  const problems = card(page, "Problems");
  const refused = (receipt, amount) =>
    new RegExp(
      `The PMS refused this posting for good: book it by hand \\(receipt ${receipt}, outlet \\d+, amount ${amount}, room 101\\)`,
    );
  await stage.sell(1002, "7,50", "Espresso", 7);
  await see(problems, refused(1002, "7,50"));
  await stage.sell(1006, "2,50", "Water", 7);
  await see(problems, refused(1006, "2,50"));
  await stage.wait_for_failure_lines(2);

  const entry = problems.getByRole("listitem").filter({ hasText: refused(1002, "7,50") });
  await entry.getByRole("link", { name: "Show it in failpost.log" }).click();
  await page.getByRole("heading", { name: "Logs", level: 1 }).waitFor();
  const lines = card(page, "failpost.log").getByRole("row");
  await see(lines, /Posting failed finally \(resno: 4711\)with errorcode: 2000(?=.*;IN=1002;)(?=.*;RM=101;)(?=.*;WP=7,50;)/);
  assert.equal(await lines.count(), 1);
  assert.doesNotMatch(await lines.first().innerText(), /;IN=1006;/, "the other receipt's line is not shown");
});

journey("a pick-up that keeps failing is named on the dashboard until a file is taken again", async (t) => {
  const { stage, logIn } = t;
  await stage.start_active();
  await stage.refuse_renames(1000);
  const page = await logIn();
  const [headline, problems] = ["Interface", "Problems"].map((name) => card(page, name));
  await stage.sell(1003, "2,00", "Water", 7);
  await see(headline, "Receipts wait");
  await see(headline, "The postings file cannot be fetched.");
  await see(problems, /^The postings file of device 'Tills' cannot be fetched, /);
  await problems.getByRole("link", { name: "Check the file device" }).first().click();
  await page.getByRole("heading", { name: "Devices", level: 1 }).waitFor();

  await stage.peer("connector", "behave");
  await stage.wait_for_bookings(1);
  await open(page, "Dashboard");
  await see(card(page, "Interface"), "Ready for receipts");
});

journey("a full disk is named on the dashboard, and once there is room each receipt is booked once", async (t) => {
  const { stage, logIn, skip } = t;
  if (!(await stage.can_mount())) return skip("a small file system of its own needs the right to mount one");
  await stage.start_active_on_a_small_disk();
  const { directory } = await stage.addresses();
  const page = await logIn();
  const [headline, problems] = ["Interface", "Problems"].map((name) => card(page, name));
  await see(headline, "Ready for receipts");

  await stage.fill_the_disk(1004, "3,00", "Tea", 7);
  await stage.sell(1005, "4,00", "Coffee", 7);
  await see(headline, "Receipts wait");
  await see(headline, /the database refuses to store; is the disk full\?/i);
  await see(headline, /a fetched postings file cannot be stored; is the disk full\?/i);
  await see(problems, /^The database refuses to store \(.*\); is the disk full\?/);
  await see(problems, /^The fetched postings file '.*' of device 'Tills' cannot be read or its receipts stored/);
  // No page frees the machine's disk: the entries say which disk it is.
  const mend = `Make room on the disk that holds ${directory}/. Orvan goes on by itself once there is room.`;
  assert.equal(await problems.getByText(mend, { exact: true }).count(), 2);

  await stage.make_room();
  await see(headline, "Ready for receipts");
  await see(problems, "Nothing is wrong now.");
  assert.deepEqual(await stage.amounts_booked_when_settled(), ["3.00", "4.00"]);
});
