"""The table editor of the web GUI: reading, changing, checking and exporting, and what it keeps out of SQL."""
import re
from xml.etree import ElementTree

from peers.browser import API
from system.gui_harness import GuiTest
from system.harness import wait_until
from system.posting_harness import GUEST, POS, PostingTest

ANNOUNCE, STATE, REFRESH, READ, CHANGED, WRITE, CHECK = 1, 2, 3, 10, 11, 13, 14
OUTLETS, MESSAGES = "db/pos/outlets/", "db/internal/messages/"
SOUND_OUTLETS = {"success": True, "path": "/api/v1/db/pos/outlets/", "type": "warn-pos-outlets", "check": True}


class TableTest(GuiTest):
    def start(self):
        """A page that has read a table, as it must before it writes."""
        self.program.start()
        page = self.customer()
        page.get(OUTLETS)
        return page

    def add_outlets(self, page, *descriptions):
        for number, description in enumerate(descriptions, 1):
            answer = page.post(OUTLETS, {"insert": {"Client": 1, "Outlet": number, "Description": description}})
            self.assertTrue(answer["success"], answer)

    def outlets(self):
        return self.program.query('SELECT Outlet, Description FROM "Pos.Outlets"')


class Reading(TableTest):
    def test_only_the_resources_can_be_read_and_only_some_written(self):
        self.activate()
        page = self.customer()
        self.assertEqual(page.post(OUTLETS, {"insert": {"Client": 1, "Outlet": 1}})["event"], 1005, "nothing read yet")

        self.assertEqual(page.get("db/mappings/device/data.json"), {"success": True, "total": 1, "data": [
            {"rowid": 1, "Device": 0, "TAA": 9999, "Description": "Default TAA"}]})
        self.assertEqual(page.get("db/encoders/"), {"success": True, "total": 0, "data": []})
        self.assertEqual(page.get("db/interface/orders/"), {"success": True, "total": 0, "data": [], "last": 0})
        self.assertEqual(page.ask(READ, path="/api/v1/db/pos/shifts/", data="stale")["data"][0]["Shift"], 0)
        # A database path is found wherever it lies in the address, and ahead of the other prefixes.
        for address in ("/kiv/x" + API + "db/pos/shifts/", API + "export/" + API + "db/pos/shifts/"):
            answer = self.browser.request("GET", address, headers={"x-kiv-session": page.session})
            self.assertEqual(answer.json()["data"][0]["Shift"], 0, address)
        self.pms.check_in(4711, "101")
        self.program.wait_for_empty_queue()
        self.assertEqual([(row["ResNo"], row["RoomName"]) for row in page.get("db/internal/inhouse/")["data"]],
                         [(4711, "101")])

        self.assertNotIn({"name": "Mappings.Room"}, page.get("db/internal/tablenames/")["data"])
        page.get("db/mappings/room/")
        self.assertIn({"name": "Mappings.Room"}, page.get("db/internal/tablenames/")["data"])

        for path in ("db/pos/outlets", "db/interface/config/", "db/guests/", "db/"):
            self.assertEqual(page.get(path), {"success": False, "event": 1001, "total": 0, "data": []}, path)
            self.assertEqual(page.post(path, {"deleteAll": True})["event"], 1001, path)
        self.assertEqual(page.post("db/internal/inhouse/", {"deleteAll": True})["event"], 1002)
        self.assertEqual(page.post("db/encoders/", {"insert": {"a": 1}})["event"], 1005)

    def test_the_error_list_is_shown_while_it_is_short(self):
        page = self.start()
        self.program.query('DELETE FROM "Interface.Error"')
        add = 'INSERT INTO "Interface.Error" VALUES (\'info\', CAST(? AS TEXT), \'today\')'
        self.program.query(add, "Müller".encode("cp1252"))
        self.assertEqual(page.get("db/kiv-message")["data"], [
            {"type": "kiv-message", "id": 1, "attributes": {"text": "Müller", "time": "today", "level": "info"}}])

        self.program.query(add, "x" * 65000)
        self.assertEqual(page.get("db/kiv-message"), {"success": False, "total": 2, "data": []})
        self.assertEqual(page.post("db/kiv-message/", {"delete": [2], "rowid": "id"}), {"success": True})
        self.assertEqual(page.get("db/kiv-message")["total"], 1)

    def test_a_problem_that_cannot_be_stored_is_listed_all_the_same(self):
        self.activate()
        page = self.admin()
        console = self.console()
        console.run("stop kiv sql")
        (self.program.directory / "data.kiv").write_bytes(b"no database " * 1000)
        console.run("start kiv")

        def listed():
            return [row["attributes"] for row in page.get("db/kiv-message")["data"] if row["id"] < 0]

        alert = {"level": "alert", "text": "activation refused: the database cannot be used"}
        wait_until(lambda: any(alert.items() <= row.items() for row in listed()), "the alert")

    def test_a_table_that_cannot_be_read_is_neither_empty_nor_sound(self):
        page = self.start()
        self.add_outlets(page, "a")
        self.program.query("ALTER TABLE 'Pos.Outlets' RENAME TO 'Kept'")
        self.program.query("CREATE VIEW 'Pos.Outlets' AS SELECT * FROM 'Kept' WHERE abs(-9223372036854775808)")
        self.assertEqual(page.get(OUTLETS), {"success": False, "event": 1002, "total": 0, "data": []})
        check = page.ask(CHECK, path="/api/v1/db/pos/outlets/")
        self.assertEqual((check["success"], check.get("check")), (False, None))
        self.assertIn("cannot be read", check["note"])
        # The state that comes with the findings is no less true for them.
        for event in (ANNOUNCE, REFRESH):
            answer = page.ask(event)
            self.assertEqual((answer["success"], answer["check"]), (True, False), event)
        self.assertIn("interface", page.ask(REFRESH)["state"])
        self.assertEqual(page.fetch("GET", "export/pos/outlets/outlets.xls").status, 500)
        self.assertEqual(page.fetch("GET", "export/encoders/encoders.xls").status, 200, "no such table: no rows")

        self.program.query("DROP VIEW 'Pos.Outlets'")
        self.program.query("ALTER TABLE 'Kept' RENAME TO 'Pos.Outlets'")
        self.assertEqual(page.get(OUTLETS)["total"], 1)
        self.assertEqual(page.ask(CHECK, path="/api/v1/db/pos/outlets/")["check"], True)

    def test_an_export_is_sorted_by_its_columns_and_nothing_else(self):
        page = self.start()
        self.add_outlets(page, "b", "<a>", "b")

        def export(sort):
            return page.fetch("GET", "export/pos/outlets/outlets.xls", sort=sort)

        for sort, expected in (("", "123"), ("Description", "213"), ("description DESC,Outlet desc", "312")):
            answer = export(sort)
            self.assertEqual(answer.headers["Content-Type"], "application/msexcel")
            rows = [[data.text for data in row.findall(".//{*}Data")]
                    for row in ElementTree.fromstring(answer.body).findall(".//{*}Row")]
            self.assertEqual("".join(row[1] for row in rows[2:]), expected, sort)
        for sort in ("1", "Nothing", "Outlet;DROP", "Outlet DESC LIMIT 1", "(SELECT(1))", "Outlet, "):
            self.assertEqual(export(sort).status, 400, sort)
        self.assertEqual(page.fetch("GET", "export/internal/inhouse/guests.xls", sort="ResNo").status, 200)
        self.assertEqual(page.fetch("GET", "export/interface/config/all.xls").status, 404)


class Writing(TableTest):
    def test_changes_reach_the_database_and_the_other_page(self):
        page, other = self.start(), self.admin()
        row = {"rowid": 1, "Client": 1, "Outlet": 3, "Description": ""}
        answer = page.post(OUTLETS, {"insert": {"rowid": 9, "Client": 1, "Outlet": "3", "Description": None}})
        self.assertEqual(answer, {"success": True, "insert": row, "id": "pos/outlets/", "rowid": "rowid",
                                  "check": SOUND_OUTLETS, "event": CHANGED, "peer": page.peer})
        self.assertEqual(self.outlets(), [(3, None)])
        self.assertEqual(other.wait_for(CHANGED, id="pos/outlets/", s=other.session)["insert"], row)

        answer = page.post(OUTLETS, {"update": {"rowid": "1", "Outlet": 12.75, "Description": 'the "Bar"'}})
        self.assertEqual(answer, {"success": True, "check": SOUND_OUTLETS})
        self.assertEqual(self.outlets(), [(12, "the 'Bar'")])
        self.assertIn("update", other.wait_for(CHANGED))

        page.ask(WRITE, path="/api/v1/" + OUTLETS, rowid="Client", update={"Client": 1, "Description": None})
        self.assertEqual(self.outlets(), [(12, None)])
        self.assertNotIn(page.session, str(other.wait_for(CHANGED)))

        self.add_outlets(page, "a", "b", "c")
        self.assertTrue(page.delete(OUTLETS + "1")["success"])
        other.wait_for(CHANGED, delete=1)
        page.post(OUTLETS, {"delete": ["1", 2, 3.5], "rowid": "Outlet"})
        self.assertEqual(self.outlets(), [(1, "a"), (3, "c")])
        page.post(OUTLETS, {"deleteAll": True})
        self.assertEqual((self.outlets(), page.received(CHANGED)), ([], []))

        # Unlike an update, an insert keeps the fraction of a number, and a text column gets it with six decimals.
        answer = page.post(OUTLETS, {"insert": {"Client": 1, "Outlet": 4.5, "Description": 4.5}})
        self.assertEqual((answer["insert"]["Outlet"], answer["insert"]["Description"]), ("4.5", "4.500000"))
        self.assertEqual(self.outlets(), [(4.5, "4.500000")])

        # Beyond 63 bits a number is kept exactly by a text column, and refused by any other.
        answer = page.post(OUTLETS, {"insert": {"Client": 1, "Outlet": 5, "Description": 2**64 - 1}})
        self.assertEqual(answer["insert"]["Description"], "18446744073709551615")
        for row in {"Client": 1, "Outlet": 2**64 - 1}, {"Client": 1, "Outlet": 2**63}:
            self.assertEqual(page.post(OUTLETS, {"insert": row})["event"], 101, row)
        self.assertEqual(page.post(OUTLETS, {"update": {"rowid": 2, "Outlet": 2**64 - 1}})["event"], 101)
        self.assertEqual(self.outlets(), [(4.5, "4.500000"), (5, "18446744073709551615")])

    def test_hostile_and_broken_requests_change_nothing(self):
        page, other = self.start(), self.admin()
        text = "x'); DELETE FROM 'Pos.Outlets'; --"
        self.add_outlets(page, text, "b")
        other.received(CHANGED)
        secret = "(SELECT Value FROM 'Interface.Config' WHERE Key='User')"

        for body, event in (
                ({"update": {"rowid": 1, f"Description={secret},Client": 1}}, 101),
                ({"update": {"rowid": 1, "Client": secret}}, 101),
                ({"update": {"rowid": "1 OR 1", "Client": 2}}, 101),
                ({"update": {"1 OR 1": 1, "Client": 2}, "rowid": "1 OR 1"}, 101),
                ({"update": {"rowid": 1, "Description": ["a"]}}, 101),
                ({"update": 1}, 101),
                ({"insert": {"Client": 1, "Outlet": "3); DROP TABLE Guests; --"}}, 101),
                ({"insert": {"Client,Outlet) VALUES (1,3); --": 1}}, 101),
                ({"insert": {"Client": 1, "Outlet": 3}, "rowid": "1; DROP TABLE Guests"}, 101),
                ({"delete": [1], "rowid": "1 OR rowid"}, 101),
                ({"delete": []}, 102),
                ({"deleteAll": "yes"}, 102),
                ({"update": {"Client": 2}}, 1003),
                ({"update": {"rowid": 1, "Client": None}}, 1003),
                ({"update": {"rowid": 99, "Client": 2}}, 1003),
                ({"update": {"rowid": 99.5, "Client": 2}}, 1003),
                ({"delete": ["1", None]}, 101),
                ({"delete": [1.5]}, 101),
                ({"insert": {}}, 1003),
                ({"select": 1}, 1004),
                (b"{", 1004)):
            answer = page.post(OUTLETS, body)
            self.assertEqual((answer["success"], answer["event"]), (False, event), body)
        self.assertEqual(page.delete(OUTLETS)["event"], 102)
        self.assertEqual(page.post(OUTLETS, {"update": {"rowid": 1}}), {"success": True})
        page.send(WRITE, path="/api/v1/" + OUTLETS, insert={"Nothing": 1}, success=True)
        self.assertEqual((page.received(WRITE), other.received(CHANGED)), ([], []))

        page.delete(OUTLETS + str(2**32 + 1))
        page.post(OUTLETS, {"update": {"Description": "' OR 1 --", "Outlet": 9}, "rowid": "Description"})
        self.assertEqual(self.outlets(), [(1, text), (2, "b")])

    def test_a_duplicate_is_reported_until_it_is_mended(self):
        page = self.start()
        self.add_outlets(page, "a")
        warnings = page.post(OUTLETS, {"insert": {"Client": 2, "Outlet": 1}})["check"]["check"]
        self.assertEqual(warnings[1], {"type": "warn-pos-outlets", "id": 2, "attributes": {
            "hint": "duplicate entry (check: Outlet)", "error": "same as row 1", "source": "pos/outlets/"}})
        self.program.wait_for_output("gui: mismatch detected in 'pos.outlets'")

        for event in (ANNOUNCE, REFRESH, CHECK):
            self.assertEqual(page.ask(event)["check"], warnings, event)
        answer = page.ask(CHECK, path="/api/v1/db/pos/articles/")
        self.assertEqual((answer["check"], answer["type"]), (True, "warn-pos.articles"))
        self.assertEqual(page.ask(CHECK, path="x")["note"], "Invalid Module Path 'x'.")

        self.assertEqual(page.delete(OUTLETS + "2")["check"], SOUND_OUTLETS)


class Orders(TableTest):
    def test_a_deleted_order_is_not_delivered_and_its_removal_is_recorded(self):
        for text in ("first", "second", "third", "fourth"):
            self.program.store_message(kind=1, automate=5, command={"EM": text})
        self.program.query("CREATE TRIGGER keep BEFORE DELETE ON Messages WHEN old.Ref=4 "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END")
        self.pms.go_away()
        page = self.start()
        self.assertEqual(page.get("db/interface/orders/")["data"][0]["Orders"], 4)

        self.assertEqual(page.post(MESSAGES, {"delete": [2, 4]})["event"], 1003)
        self.assertEqual(page.post(MESSAGES, {"delete": [1, 99]}), {"success": True})
        self.assertEqual(page.post(MESSAGES, {"delete": [99]}), {"success": True})
        # An order does not go without the record of who removed it.
        self.program.query("CREATE TRIGGER unrecorded BEFORE INSERT ON 'Interface.Error' WHEN new.Message LIKE "
                           "'%removed by user%' BEGIN SELECT RAISE(ABORT, 'refused'); END")
        self.assertEqual(page.post(MESSAGES, {"delete": [3]})["event"], 1003)
        self.program.query("DROP TRIGGER unrecorded")
        self.assertEqual(page.post(MESSAGES, {"delete": [3]}), {"success": True})
        self.assertEqual([error for error in self.program.errors() if "removed" in error[1]],
                         [("info", "Interface order 1 removed by user reception."),
                          ("info", "Interface order 3 removed by user reception.")])

        self.program.query("DROP TRIGGER keep")
        self.pms.come_back()
        self.program.wait_for_empty_queue()
        self.assertEqual(self.interface_errors(), ["second", "fourth"])


class WaitingPostings(TableTest, PostingTest):
    def change_amount(self, page, amount, ref=None):
        """Of the one message, or of the one with this Ref."""
        rows = self.program.query("SELECT Ref, Command FROM Messages")
        ((ref, command),) = [row for row in rows if ref in (None, row[0])]
        changed = re.sub("<WP>[^<]*</WP>", f"<WP>{amount}</WP>", command)
        return page.post(MESSAGES, {"update": {"rowid": ref, "Command": changed}})

    def test_only_an_admin_changes_a_waiting_posting_and_the_change_is_what_is_booked(self):
        self.queue(POS, TA=40, WP="1")
        self.program.start("--stop")  # inactive, so that no automate holds the posting meanwhile
        page = self.customer()
        page.get(MESSAGES)
        answer = self.change_amount(page, "999")
        self.assertEqual((answer["success"], answer["event"]), (False, 1002))
        self.assertIn("account 'reception'", answer["hint"])
        self.assertIn("<WP>1</WP>", self.program.query("SELECT Command FROM Messages")[0][0])

        admin = self.admin()
        admin.get(MESSAGES)
        self.assertTrue(self.change_amount(admin, "2")["success"])
        self.console().run("start kiv")
        self.program.wait_for_empty_queue()
        self.assertEqual([booking.amount for booking in self.pms.bookings], [2])

    def test_an_admin_changes_a_posting_that_waits_behind_one_in_work_and_not_the_one_in_work(self):
        for amount in ("1,00", "3,00"):
            self.queue(GUEST, 11, RM="101", PG=1, WP=amount)
        self.pms.hold("PostCharge")
        self.activate()
        self.pms.wait_for("PostCharge")
        admin = self.admin()
        admin.get(MESSAGES)
        (in_work, _), (waiting, _) = self.program.query("SELECT Ref, Command FROM Messages ORDER BY Ref")

        refused = self.change_amount(admin, "2,00", in_work)
        self.assertEqual((refused["success"], refused["event"]), (False, 1003))
        self.assertIn("in work", refused["hint"])
        self.assertEqual(self.change_amount(admin, "4,00", waiting), {"success": True})
        self.assertEqual([re.search("<WP>(.*)</WP>", command)[1] for command in self.pending(GUEST)], ["1,00", "4,00"])

        self.pms.resume("PostCharge")
        self.program.wait_for_empty_queue()
        self.assertEqual([booking.amount for booking in self.pms.bookings], [1, 4])
        self.assertEqual([total for _, _, total, _ in self.posted_items()], ["1,00", "4,00"])


class BlockedPostings(TableTest, PostingTest):
    def test_a_mapping_that_cannot_be_checked_lets_none_go(self):
        self.queue(POS, PM=5, WP="1")
        self.pms.refuse_next("PostPayment", 2004)
        page = self.start()
        self.pms.wait_for("InterfaceError")
        blocked = wait_until(lambda: page.ask(STATE)["state"].get("blocked"), "the blocked payment")

        # Saved, but not read back: a table check would find nothing in it.
        payments = "db/mappings/payment/"
        self.program.query("ALTER TABLE 'Mappings.Payment' RENAME TO 'Kept'")
        self.program.query("CREATE VIEW 'Mappings.Payment' AS SELECT * FROM 'Kept' WHERE abs(-9223372036854775808)")
        self.program.query("CREATE TRIGGER saved INSTEAD OF INSERT ON 'Mappings.Payment' BEGIN INSERT INTO 'Kept' "
                           "VALUES (new.Payment, new.SubPayment, new.FromOutlet, new.ToOutlet, new.VantorPayment, '');"
                           "END")
        answer = page.post(payments, {"insert": {"Payment": 5, "SubPayment": 0, "FromOutlet": 0, "ToOutlet": 0,
                                                 "VantorPayment": 7}})
        self.assertEqual((answer["success"], answer["check"]["success"], answer["check"]["check"]), (True, False, False))
        self.program.wait_for_output("cannot check 'mappings.payment'")
        self.assertEqual(page.ask(STATE)["state"].get("blocked"), blocked)
        self.program.query("DROP VIEW 'Mappings.Payment'")
        self.program.query("ALTER TABLE 'Kept' RENAME TO 'Mappings.Payment'")

        page.post(payments, {"update": {"rowid": 2, "Description": "checked"}})
        self.pms.wait_for_bookings(1)

    def test_a_saved_mapping_lets_them_go_once_the_table_is_sound(self):
        self.queue(POS, PM=5, WP="1")
        self.pms.refuse_next("PostPayment", 2004)
        page = self.start()
        self.pms.wait_for("InterfaceError")

        payments = "db/mappings/payment/"
        page.post(payments, {"insert": {"Payment": 0, "SubPayment": 0, "FromOutlet": 0, "ToOutlet": 0,
                                        "VantorPayment": 999}})
        self.wait_for_retries(3)
        self.assertEqual(self.pms.bookings, [])

        page.post(payments, {"update": {"rowid": 2, "Payment": 6}})
        self.pms.wait_for_bookings(1)
