"""The tills' look-ups over HTTP, and what becomes of requests that are wrong."""
import re
import subprocess
import time
from pathlib import Path
from concurrent.futures import ThreadPoolExecutor

from peers.http_till import Answer, HttpTill, body
from peers.pms import PATIENCE
from system.connector_harness import file_device, server_device
from system.function_harness import FunctionTest
from system.harness import REPOSITORY, SLOWDOWN, wait_until


def ends_unanswered(connection):
    """Whether the program closes the connection without a byte; with bytes left unread the close is a reset."""
    try:
        return connection.recv(1) == b""
    except ConnectionResetError:
        return True


class LookUps(FunctionTest):
    def test_a_guest_is_found_in_four_ways_in_the_tills_code_page_and_without_the_pms(self):
        self.program.query('INSERT INTO "Mappings.UserDefinedFields" (Source, Target, Type, Active)'
                           " VALUES ('UDF_VIP', 'Vip', 2, 1)")
        self.program.configure({"Config/WildcardSearch": 0})
        self.pms.guests[4711].flags["UDF_VIP"] = 3
        self.pms.add_guest(4712, "102", LN="Other")
        self.serve()
        self.give_key(4711, "A1B2")
        self.pms.go_away()

        for function, content in [("FindReservationByRoom", body(Room=101)), ("FindReservationByKey", body(Key="a1b2")),
                                  ("FindReservationByName", body(Search="müll", Field="LastName")),
                                  ("validatereservation", body(ResNo=4711))]:
            with self.subTest(function):
                answer = self.till.call(function, content)
                self.assertEqual((answer.success, answer.texts("Reservation/ResNo")), (0, ["4711"]))
                self.assertIn(b"<LastName>M\xfcller &#38; Co</LastName>", answer.body)
                self.assertEqual(answer.texts("Reservation/Vip"), ["1"])
        self.assertEqual(self.till.call("FindReservationByRoom", body(Room=999)).error, (1025, "No reservations found"))
        self.assertEqual(self.till.call("FindReservationByName", body()).success, 1028)

    def test_guests_that_cannot_be_read_are_no_answer_that_nobody_is_in_house(self):
        self.serve()
        self.program.query("ALTER TABLE 'Guests' RENAME TO 'Kept'")
        self.program.query("CREATE VIEW 'Guests' AS SELECT * FROM 'Kept' WHERE abs(-9223372036854775808)")
        for function, content in [("FindReservationByRoom", body(Room=101)),
                                  ("FindReservationByName", body(Search="müll", Field="LastName")),
                                  ("validatereservation", body(ResNo=4711))]:
            with self.subTest(function):
                self.assertEqual(self.till.call(function, content).error, (1029, "The guests could not be read"))
        wait_until(lambda: any("The guests could not be read" in text for _, text in self.program.errors()), "alert")

        self.program.query("DROP VIEW 'Guests'")
        self.program.query("ALTER TABLE 'Kept' RENAME TO 'Guests'")
        self.assertEqual(self.till.call("FindReservationByRoom", body(Room=101)).texts("Reservation/ResNo"), ["4711"])

    def test_a_credit_that_does_not_read_as_an_amount_is_never_shown_as_another(self):
        self.pms.guests[4711].flags.update(BL="2,665", CL="1000.00")
        self.pms.add_guest(4712, "102", LN="Other", BL="0", CL="1,000.00")
        self.pms.add_guest(4713, "103", LN="Third", BA="true")
        self.pms.profiles = [{"ProfileNo": 8, "LastName": "A", "GuestCredit": "1,000.00"},
                             {"ProfileNo": 7, "LastName": "A", "GuestCredit": "12,5"}]
        self.serve()

        shown = {}
        for room in (101, 102, 103):
            answer = self.till.call("FindReservationByRoom", body(Room=room))
            shown[room] = [answer.texts(f"Reservation/{name}") for name in ("Blocked", "Balance", "CreditLimit")]
        self.assertEqual(shown, {101: [["0"], ["2.67"], ["1000.00"]], 102: [["1"], ["0.00"], []],
                                 103: [["1"], ["0.00"], ["0.00"]]})
        found = self.till.call("SearchProfiles", body(LastName="A"))
        self.assertEqual((found.texts("Profile/ProfileNo"), found.texts("Profile/GuestCredit")), (["8", "7"], ["12.50"]))

        for alert, text in [("resno: 4712 flag CL", "1,000.00"), ("GuestCredit", "1,000.00"),
                            ("resno: 4713 flag BA", "'true'")]:
            wait_until(lambda: any(alert in line and text in line for _, line in self.program.errors()), alert)

    def test_profiles_come_from_the_pms_and_so_do_its_faults(self):
        self.pms.profiles = [{"ProfileNo": 8, "LastName": "Müller"}, {"ProfileNo": 7, "LastName": "Müller"}]
        self.serve()

        found = self.till.call("SearchProfiles", body(LastName="Müller"), TransactionSource=None, Outlet=12)
        self.assertEqual((found.success, found.headers["Outlet"]), (0, "12"))
        self.assertEqual(found.body, b"<Body>%b</Body>" % b"".join(
            b"<Profile><LastName>M\xfcller</LastName><ProfileNo>%d</ProfileNo></Profile>" % n for n in (8, 7)))
        self.assertEqual(self.till.call("SearchProfiles", body(ProfileNo=7)).texts("Profile/ProfileNo"), ["7"])
        self.assertEqual(self.till.call("SearchProfiles", body(ProfileNo=9)).error, (1032, "No profiles found"))
        self.assertEqual(self.till.call("SearchProfiles", body(ProfileNo=0)).success, 1023)

        for fault, code in [(1005, 1035), (500, 500), ("Server", 1029)]:
            self.pms.refuse_next("SearchProfiles", fault, "a < b & 'c'")
            self.assertEqual(self.till.call("SearchProfiles", body(ProfileNo=7)).error, (code, "a < b & 'c'"))

    def test_a_search_that_the_pms_leaves_unanswered_fails_for_its_own_till_alone(self):
        self.serve()
        self.pms.hold("SearchProfiles")
        with ThreadPoolExecutor() as pool:
            search = pool.submit(HttpTill(self.device.port, source=2).call, "SearchProfiles", body(ProfileNo=7))
            self.pms.wait_for("SearchProfiles")
            self.assertEqual(self.till.call("ValidateReservation", body(ResNo=4711)).success, 0)
            self.assertEqual(search.result().error, (1029, "vantor request timeout"))
            self.assertEqual(search.result().headers["TransactionSource"], "2")
        self.pms.resume("SearchProfiles")

    def test_the_calls_in_the_manual_work(self):
        self.pms.profiles = [{"ProfileNo": 7, "LastName": "Meier"}]
        self.pms.guests[4711].flags["LN"] = "Meier"
        self.serve()
        self.give_key(4711, "04A1B2C3")
        script = re.search(r"```sh\n(.*?)```", (REPOSITORY / "docs/functions.md").read_text(), re.DOTALL)[1]
        answers = subprocess.run(["sh", "-ec", script.replace(":8200", f":{self.device.port}")], check=True,
                                 capture_output=True, timeout=PATIENCE, env={"PATH": "/usr/bin"}).stdout
        self.assertEqual(re.findall(rb"Success: (\d+)", answers), [b"0"] * 7)
        self.assertEqual(self.charges(), [-12.5, 12.5])


class ConsoleQueries(FunctionTest):
    def test_a_console_query_holds_up_no_till_and_one_beyond_its_budget_is_refused(self):
        self.serve()
        console = self.console()
        console.run("cd /sql")
        # What a statement begins with does not decide where it runs: this one only reads.
        endless = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n) SELECT count(*) FROM n"
        with ThreadPoolExecutor() as pool:
            asked = time.monotonic()
            query = pool.submit(console.run, endless)
            slowest = 0
            while not query.done():
                start = time.monotonic()
                self.assertEqual(self.till.call("FindReservationByRoom", body(Room=101)).success, 0)
                slowest = max(slowest, time.monotonic() - start)
            self.assertIn("sql error #9", query.result())
        # Twenty seconds, which no test build shortens; under a sanitizer the growth of the process may end it first.
        self.assertGreater(time.monotonic() - asked, 2)
        self.assertLess(slowest, 1)

        refused = console.run("SELECT length(randomblob(400000000)) + length(randomblob(400000000))")
        self.assertIn("sql error #18", refused)
        self.assertIn("4711", console.run("SELECT ResNo FROM Guests"))

    def test_a_console_query_holds_no_more_than_its_budget(self):
        self.serve()
        console = self.console()
        console.run("cd /sql")
        forty = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 40) "
        before = self.memory("VmRSS")
        for query in ("SELECT hex(zeroblob(25000000)) FROM n",  # rows that the console would keep
                      "SELECT DISTINCT randomblob(25000000) FROM n ORDER BY 1",  # a sort that spills over
                      # the same that keeps one row: its sort would otherwise go to files
                      "SELECT count(*) FROM (SELECT DISTINCT randomblob(25000000) FROM n)"):
            self.assertIn("sql error #7", console.run(forty + query))
        # A sanitizer's shadow memory takes twice again what the program holds.
        self.assertLess(self.memory("VmHWM") - before, (600 << 10) * (3 if SLOWDOWN > 1 else 1))
        self.assertEqual(self.till.call("FindReservationByRoom", body(Room=101)).success, 0)

    def test_only_a_statement_that_writes_needs_the_permission(self):
        self.serve()
        console = self.console()
        console.run("cd /sql")
        for statement, answer in [
                ("/* the guests */ SELECT ResNo FROM Guests", "4711"),
                ("WITH g AS (SELECT ResNo FROM Guests) SELECT * FROM g", "4711"),
                ("WITH g AS (SELECT 1) DELETE FROM Guests", "permission required"),
                ("select 1; delete from Guests", "permission required"),
                ("PRAGMA user_version = 7", "permission required"),
                ("ATTACH DATABASE 'elsewhere.db' AS elsewhere", "permission required"),
                ("SELECT ResNo FROM Guests WHERE ResNo = 1", "no record(s) found"),
                ("SELECT * FROM Nowhere", "sql error #1 no such table: Nowhere")]:
            with self.subTest(statement):
                self.assertIn(answer, console.run(statement))
        self.assertEqual(self.program.query("SELECT count(*) FROM Guests"), [(1,)])

    def memory(self, figure):
        """In kB, from the program's status."""
        status = (Path("/proc") / str(self.program.process.pid) / "status").read_text()
        return int(re.search(rf"{figure}:\s+(\d+) kB", status)[1])


class WrongRequests(FunctionTest):
    def test_each_gets_its_error(self):
        self.pms.release = "19.519"
        self.program.configure({"Config/LogOutgoingData": 1})
        self.serve()
        room, valid = "FindReservationByRoom", body(Room=101)
        no_number = "Header of function request requires a numeric "
        too_large = "Transaction number violate data type (four byte unsigned integer)"
        for function, content, headers, error in [
                ("a:b", valid, {}, (1000, "Empty first line")),
                ("", valid, {}, (1002, "No function specified")),
                (room, "", {"Transaction": None}, (1003, "Function request requires a body")),
                ("<a&b>", valid, {}, (1004, "Request for unknown function '<a&b>'")),
                (room, valid, {"Transaction": "x"}, (1005, no_number + "transaction number")),
                *((room, valid, {"Transaction": n}, (1005, too_large)) for n in (-1, 2 ** 32 - 1, 2 ** 64 + 1)),
                (room, valid, {"TransactionSource": 0}, (1006, no_number + "transaction source number")),
                (room, valid, {"TransactionSource": None, "Outlet": 0},
                 (1006, no_number + "(transaction numbering) outlet number")),
                (room, "<Body>" * 5000, {}, (1009, "Xml syntax error")),
                ("CloseInvoice", "text", {}, (1009, "Xml not well formed or content-length mismatch")),
                (room, "<body/>", {}, (1009, "Request contains no root tag")),
                (room, body(Room=101, StationID=""), {}, (1031, "Unauthorized request")),
                ("SearchProfiles", "text", {},
                 (1030, "Current vantor Version does not support 'SearchProfiles' function"))]:
            with self.subTest(error):
                self.assertEqual(self.till.call(function, content, **headers).error, error)

        self.assertEqual(self.till.call(room, valid, TransactionSource=0, Outlet=12).headers["TransactionSource"], "0")
        anonymous = self.till.call(room, valid, TransactionSource=None)
        self.assertEqual((anonymous.success, anonymous.headers["TransactionSource"]), (0, "1"))
        self.program.wait_for_output("Success: 1031")

    def test_after_rubbish_and_half_requests_the_next_one_is_served(self):
        # With a single connection at a time, all clients share one receive buffer.
        self.use_devices(server_device(DeviceType=4))
        self.serve()
        request = self.till.request_bytes("ValidateReservation", body(ResNo=4711), transaction=7)
        with self.connect() as half:
            half.sendall(request[:-5])
        self.program.wait_for_output("subdevice: 1 disconnected")

        connection = self.connect()
        connection.sendall(b"GET / HTTP/1.1\r\n\r\n\x00\xff")
        self.program.wait_for_output("Garbage")
        connection.sendall(request)
        self.assertEqual(Answer.read(connection).texts("Reservation/ResNo"), ["4711"])

        # Where a request ends is not known, nor where the next begins: its connection is closed, and the till asks
        # again over a new one. The device takes one connection at a time, and each sub-device number once.
        connection.close()
        subdevice = 2
        for rubbish, complaint in [(b"POST /" + b"a" * 65530, "request header too long"),
                                   *((b"POST /\r\nContent-Length: %s\r\n\r\n" % length, "content-length out of range")
                                     for length in (b"-1", b"12abc", b"16777217"))]:
            with self.subTest(rubbish[:40]):
                self.program.wait_for_output(f"subdevice: {subdevice} disconnected")
                connection = self.connect()
                connection.sendall(rubbish)
                self.program.wait_for_output(f"subdevice: {subdevice + 1} {complaint}, drop")
                self.assertTrue(ends_unanswered(connection))
                self.program.wait_for_output(f"subdevice: {subdevice + 1} disconnected")
                connection = self.connect()
                connection.sendall(request)
                self.assertEqual(Answer.read(connection).texts("Reservation/ResNo"), ["4711"])
                connection.close()
                subdevice += 2

    def test_the_bytes_of_another_device_do_no_harm(self):
        self.use_devices(file_device(DeviceType=2), server_device())
        self.activate()
        self.program.wait_for_output("remote device activated", 2)
        with self.connector.changing():
            self.connector.device(1).receive(0, b"noise")
        self.program.wait_for_output("raw packet for automate: 1.1")
        self.assertEqual(HttpTill(self.connector.device(2).port).call("ValidateReservation", body()).success, 1021)
