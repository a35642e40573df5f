"""Who gets into the web GUI, and what a stranger can do."""
import base64
import contextlib
import datetime
import http.client
import json
import os
import re
import socket
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from peers import connector_frames as frames
from peers.browser import API, Browser, sha1
from peers.pms import PATIENCE
from peers.telnet import Telnet
from system.connector_harness import ConnectorTest
from system.gui_harness import ADMIN, CUSTOMER, SITE, GuiTest
from system.harness import REPOSITORY, digest, wait_until

CLEAR_MESSAGES, ACTIVATE, STOP, BACKUP, IMPORT, UPDATE = 11004, 11101, 11103, 11107, 11126, 11301
REFUSED = {"success": False, "note": "unauthorized use"}


def route_table():
    """(method, path, is raw) of every route, from the program's own table."""
    source = (REPOSITORY / "src/gui/routes.cpp").read_text()
    rows = re.findall(r'^\s*\{(\w+),\s*"([^"]+)",.*?TGUI(Raw)?Call&', source, re.MULTILINE)
    assert len(rows) == source.count("[](S& s"), "a route is written in a way that this test cannot read"
    return [(method.upper(), path.replace("*", "pos/outlets/"), bool(raw)) for method, path, raw in rows]


class Access(GuiTest):
    def setUp(self):
        super().setUp()
        self.program.start("--stop")

    def login_address(self):
        redirect = self.browser.request("GET", "/")
        self.assertEqual(redirect.status, 307)
        return redirect.headers["Location"]

    def everything_stored(self):
        with self.program.database() as database:
            return list(database.iterdump()), sorted(self.program.directory.glob("download/*"))

    def test_no_route_acts_without_a_session(self):
        referer = self.login_address()
        self.assertTrue(self.browser.try_login(*ADMIN, referer)["session"]["ref"])
        ended = self.admin()
        ended.ask(91)
        live = self.admin()
        strangers = [{}, {"Referer": referer}] + [
            {"x-kiv-session": number} for number in (ended.session, live.token, live.peer, "65535", "65537")]
        body = json.dumps({"set": True, "user": CUSTOMER[0], "pwd": "X", "deleteAll": True, "System-Active": 0})
        before = self.everything_stored()

        for method, path, raw in route_table():
            for headers in strangers:
                with self.subTest(method=method, path=path, headers=headers):
                    answer = self.browser.request(method, API + path, body if method == "POST" else None, headers)
                    if raw:
                        self.assertEqual((answer.status, answer.body), (403, b""))
                    elif path.startswith("db/"):
                        self.assertEqual(answer.json(), {"success": False, "event": 1002, "data": [], "total": 0})
                    else:
                        self.assertEqual(answer.json(), {"success": False, "event": 100, "note": "Invalid session."})
            self.assertEqual(live.fetch("PUT", path).status, 405)
        self.assertEqual(self.everything_stored(), before)

        for path in ("/kiv/ws", f"/kiv/ws?s={ended.session}", f"/kiv/other?s={live.session}"):
            self.assertEqual(self.browser.websocket(path).status, 403)
        upgrade = {"Upgrade": "websocket", "Sec-WebSocket-Version": "13", "Referer": referer}
        self.assertEqual(self.browser.request("GET", "/kiv/ws", headers=upgrade).status, 403)
        self.assertEqual(self.browser.websocket(f"/KIV/WS/?s={live.session}").status, 101)

    def test_a_browser_is_led_through_the_login_to_the_start_page_once(self):
        referer = self.login_address()
        self.assertRegex(referer, r"^/kiv/login\.html\?r=[a-z0-9]{32}$")
        self.assertNotEqual(referer, self.login_address())
        self.assertEqual(self.browser.request("GET", referer).body.decode(), SITE["login.html"])
        self.assertEqual(self.browser.request("GET", referer[:-1]).status, 307)

        session = self.browser.try_login(*CUSTOMER, referer)["session"]
        self.assertEqual(session, {"id": session["id"], "location": "/kiv/index.html", "ref": True})
        # The login page runs the clean-up, which must not count as the new session's first use.
        self.assertEqual(self.browser.request("GET", referer).status, 307)

        start_page = self.browser.request("GET", "/kiv/", headers={"Referer": referer})
        self.assertEqual(start_page.body.decode(), SITE["index.html"])
        self.assertEqual(self.browser.request("GET", "/kiv/index.html", headers={"Referer": referer}).status, 307)

        self.program.configure({"System/StationNumber": 0})
        self.assertEqual(self.browser.try_login(*ADMIN, self.login_address())["session"]["hash"], "config.kiv")
        changed_page = self.browser.challenge(*ADMIN, self.login_address()) | {"Referer": self.login_address()}
        self.assertNotIn("ref", self.browser.request("GET", "/kiv/login.json", headers=changed_page).json()["session"])

    def test_a_login_needs_a_fresh_challenge_and_the_right_password(self):
        def log_in(headers):
            return self.browser.request("GET", "/kiv/login.json", headers=headers).json()

        good = self.browser.challenge(*ADMIN)
        self.assertTrue(log_in(good | {"x-kiv-i": good["x-kiv-i"].lower()})["success"])
        self.assertEqual(log_in(good), {"success": False, "expired": True}, "replayed")

        spent = self.browser.challenge(*ADMIN)
        self.assertFalse(log_in(spent | {"x-kiv-s": sha1("wrong")})["success"])
        self.assertFalse(log_in(spent)["success"])

        unsalted = {"x-kiv-i": sha1("c3VwcG9ydA=="), "x-kiv-s": sha1(ADMIN[1])}  # "support" in Base64
        self.assertFalse(log_in(unsalted)["success"])
        self.assertFalse(log_in(unsalted | {"x-kiv-t": "never asked"})["success"])

        self.grant_access(accounts=[{"name": ADMIN[0], "digest": digest(*ADMIN), "rights": 2, "kind": 2}])
        self.assertFalse(self.browser.try_login(*ADMIN)["success"], "the right to the console only")
        (self.program.directory / "access.json").unlink()
        for name in (ADMIN[0], "kiv", ""):
            self.assertFalse(self.browser.try_login(name, ADMIN[1])["success"])

    def test_each_kind_of_account_is_shown_as_what_it_is(self):
        self.grant_access(day_password={"factor": 1, "modulus": 10000}, accounts=[
            {"name": "dev", "digest": digest("dev", "pw"), "rights": 65535, "kind": 6, "description": "A developer"}])
        year = str(datetime.date.today().year)  # the last four digits of the date
        common = {"description": "", "autoLogout": 900000}
        for login, expected in [
            (CUSTOMER, {"name": "reception", "admin": False, "customerAccount": "reception"}),
            (("kiv", year), {"name": "Day account", "admin": True, "dayAccount": True}),
            (("dev", "pw"), {"name": "A developer", "admin": True, "developer": True, "autoLogout": 0,
                             "customerAccount": "reception"}),
        ]:
            account = self.browser.login(*login).load_dashboard()["account"]
            for varying in ("session", "token", "peer", "peers"):
                account.pop(varying, None)
            self.assertEqual(account, common | expected)

        refusal = self.browser.login("kiv", year).post("interface/account/", {"clear": True, "user": CUSTOMER[0]})
        self.assertEqual(refusal["hint"], "nice try")

    def test_the_customers_account_is_changed_only_by_a_sound_request(self):
        def post(body, page=self.admin()):
            return page.post("interface/account/", body)

        stored = self.program.setting("WebAccess/User")
        for body, hint in [
            (b"{not json", None), (b"[1]", None), (b"[" * 5000, None),
            ({"set": "true", "user": "reception", "pwd": "A"}, "unknown action"),
            ({"set": True, "user": 7, "pwd": "A"}, "missing user"),
            ({"set": True, "user": "support", "pwd": "A"}, "nice try"),
            ({"set": True, "user": "Reception", "pwd": "A"}, "user mismatch"),
            ({"set": True, "user": "reception"}, "missing pwd"),
        ]:
            answer = post(body)
            self.assertEqual((answer["event"], answer["success"], answer.get("hint")), (101, False, hint))
        self.assertEqual(post({"clear": True, "user": "reception"}, self.customer())["hint"], "nice try")
        self.assertEqual(self.program.setting("WebAccess/User"), stored)

        self.assertEqual(post({"clear": True, "set": True, "user": "reception"}), {"success": True})
        self.assertFalse(self.browser.try_login(*CUSTOMER)["success"])
        for name in ("Support", ":", "o'hara"):
            self.assertEqual(post({"set": True, "user": name, "pwd": "A"})["event"], 101)
        self.assertIsNone(self.program.setting("WebAccess/User"))

        self.assertEqual(post({"set": True, "user": "Night:Desk", "pwd": sha1("new").lower()}),
                         {"success": True, "user": "Night:Desk"})
        self.assertFalse(self.browser.login("nightdesk", "new").load_dashboard()["account"]["admin"])

    def test_a_large_body_is_refused_at_its_header(self):
        def announce(path, session):
            with socket.create_connection(("127.0.0.1", self.browser.port), PATIENCE) as connection:
                connection.sendall(f"POST {path} HTTP/1.1\r\nx-kiv-session: {session}\r\n"
                                   "Content-Length: 2000000\r\n\r\n".encode())
                return connection.makefile("rb").read().decode()

        session = self.admin().session
        self.assertIn('"event":100', announce(API + "interface/account/", 0))
        self.assertIn('"event":101', announce(API + "interface/account/", session))
        self.assertRegex(announce(API + "upload/", 0), "^HTTP/1.1 40[03]")
        self.assertRegex(announce("/kiv/login.json", session), "^HTTP/1.1 400")

    def test_a_length_that_does_not_read_whole_is_answered_as_a_bad_request(self):
        for length in ("-1", "12x", "4294967296"):
            with self.subTest(length), socket.create_connection(("127.0.0.1", self.browser.port), PATIENCE) as call:
                call.sendall(f"POST /kiv/login.json HTTP/1.1\r\nContent-Length: {length}\r\n\r\n".encode())
                self.assertRegex(call.makefile("rb").read().decode(), "^HTTP/1.1 400 ")

    def test_no_secret_reaches_the_log(self):
        page = self.admin()
        secret = sha1("a new password")
        page.post("interface/account/", b'{"set": true, "pwd": "%s"' % secret.encode())
        page.websocket.send(f'{{"s": "{page.session}", "t": "{page.token}"')
        page.ask(16, cmd=1, nested=[{"pwd": secret}])
        page.send(3, t="1", pwd=secret)
        page.wait_for(9)
        page.send(11102)
        page.ask(91)
        self.program.stop()

        written = self.program.output + self.program.read("orvan.log")
        for line in ("gui: register session (id: 65535 user: support)", "gui: remove session (id: 65535 user: support)",
                     "gui: received event 'deactivate interface' (session id: 65535)", "GetJson json parser failed",
                     "OnWSReceived json parser failed", 'OnWSReceived no valid session -> {"event":3}'):
            self.assertIn(line, written)
        for hidden in (page.session, page.token, secret, sha1(ADMIN[1])):
            self.assertNotIn(hidden, written)


class Rights(GuiTest):
    def setUp(self):
        super().setUp()
        self.program.start("--stop")
        self.outside = Path(self.enterContext(tempfile.TemporaryDirectory()))
        (self.outside / "secret.txt").write_text("not the program's")
        (self.program.directory / "logs").mkdir(exist_ok=True)
        (self.program.directory / "logs/escape").symlink_to(self.outside)
        self.program.write("logs/own.log", b"the program's")

    def test_the_hotels_page_hears_that_a_backup_so_soon_after_the_last_is_not_written(self):
        customer = self.customer()
        self.assertIs(customer.ask(BACKUP)["success"], True)
        self.program.wait_for_output("backup: written to")
        refusal = customer.ask(BACKUP)
        self.assertIs(refusal["success"], False)
        self.assertRegex(refusal["note"], r"^Backup not written again, the last one is \d+ seconds old")
        self.program.wait_for_output("backup: not written again")
        self.assertEqual(self.program.output.count("backup: written to"), 1)

    def test_the_hotels_account_does_only_what_its_pages_offer(self):
        customer, admin = self.customer(), self.admin()
        for event in CLEAR_MESSAGES, ACTIVATE, STOP, IMPORT, UPDATE:
            with self.subTest(event=event):
                refusal = customer.ask(event)
                self.assertEqual({member: refusal[member] for member in REFUSED}, REFUSED)
                self.program.wait_for_output(f"gui: refused event {event}, which needs an admin (id: 65535 user: "
                                             "reception)")
        refusal = customer.ask(16, cmd=2000)  # the switches of every client, as event 11005 makes them
        self.assertEqual({member: refusal[member] for member in REFUSED}, REFUSED)
        self.program.wait_for_output("gui: refused command 2000, which needs an admin (id: 65535 user: reception)")
        self.assertEqual(customer.upload("tables.import", b"DELETE FROM 'Interface.Config';"), 403)
        self.assertEqual(customer.upload("gui.kiv", b"a store"), 403)
        self.program.wait_for_output("gui: refused upload file 'gui.kiv': imports and updates need an admin (id: "
                                     "65535 user: reception)")
        self.assertEqual(admin.received(4), [], "the other pages heard of a refused switch")
        self.assertEqual(list(self.program.directory.glob("download/*")), [])

        customer.send(BACKUP)
        self.program.wait_for_output("gui: received event 11107 (id: 65535 user: reception)")
        admin.send(CLEAR_MESSAGES)
        self.program.wait_for_output("gui: received event 11004 (id: 65536 user: support)")
        self.assertEqual(admin.upload("tables.import", b"SELECT 1;"), 200)
        self.program.wait_for_output("gui: upload file 'tables.import' successful, 9 bytes written (id: 65536 user: "
                                     "support)")
        admin.send(IMPORT)
        self.program.wait_for_output("gui: received event 'import' (id: 65536 user: support)")
        admin.send(STOP)
        self.program.wait_for_output("gui: received event 'shutdown interface' (session id: 65536)")
        self.assertEqual(self.program.wait_for_exit(), 0)

    def test_only_an_admin_reads_and_lists_outside_the_programs_folder(self):
        customer, admin = self.customer(), self.admin()
        own, logs = self.program.directory / "logs/own.log", self.program.directory / "logs"
        secret = self.outside / "secret.txt"
        spellings = ["/etc/shadow", secret, logs / "escape/secret.txt", f"{logs}/{os.path.relpath(secret, logs)}"]

        def read(page, path):
            return page.fetch("GET", "proxy/get/file/", f=path)

        def listed(page, route, **query):
            return page.get(route, **query)["success"]

        for path in spellings:
            with self.subTest(path=path):
                self.assertEqual(read(customer, path).status, 403)
                self.program.wait_for_output(f"gui: refused '{path}', which lies outside the program's folder and "
                                             "needs an admin (id: 65535 user: reception)")
        for folder in self.outside, logs / "escape", "/":
            self.assertFalse(listed(customer, "proxy/get/folder/", f=folder))
            self.assertFalse(listed(customer, "proxy/get/local/path/", node=folder))
            self.assertEqual(customer.fetch("GET", "proxy/search/", f=folder, p="x").status, 403)
        self.assertEqual(customer.get("proxy/search/hits/", f=secret, p="not")["event"], 102)

        self.assertEqual(read(customer, own).body, b"the program's")
        self.assertTrue(listed(customer, "proxy/get/folder/", f=logs))
        self.assertEqual(read(admin, secret).body, b"not the program's")
        self.program.wait_for_output(f"gui: admitted '{secret}', which lies outside the program's folder (id: 65536 "
                                     "user: support)")
        self.assertTrue(listed(admin, "proxy/get/folder/", f=self.outside))
        self.assertTrue(listed(admin, "proxy/get/local/path/", node=self.outside))

    def test_a_folder_too_large_to_list_is_refused(self):
        for number in range(20000):
            (self.outside / str(number)).touch()
        answer = self.admin().get("proxy/get/folder/", f=self.outside)
        self.assertEqual((answer["event"], answer["hint"]), (102, "the folder is too large to be listed"))
        (self.outside / "0").unlink()
        (self.outside / "secret.txt").unlink()
        self.assertTrue(self.admin().get("proxy/get/folder/", f=self.outside)["success"])


class Logins(GuiTest):
    def setUp(self):
        super().setUp()
        self.program.start("--stop")

    def timed_login(self, account):
        start = time.monotonic()
        answer = self.browser.try_login(*account)
        return answer["success"], time.monotonic() - start

    def test_a_run_of_wrong_passwords_is_slowed_and_the_right_one_still_logs_in(self):
        def run_of_failures():
            # The test build divides the delays by ten: 0.1, 0.2, 0.4, 0.8 and 1.6 s, then 3 s for good.
            return [self.timed_login((ADMIN[0], "wrong"))[1] for _ in range(7)]

        times = run_of_failures()
        self.assertGreater(times[4], 1.5)
        self.assertGreater(times[6], 2.9)
        self.program.wait_for_output("gui: login of 'support' failed (client: 127.0.0.1)", count=7)
        self.program.wait_for_output("the next try waits 3000 ms", count=2)

        # Of the tries that come before the wait is over, one of each account is checked, and each is answered once
        # the wait is over: the failed account's right password fails unchecked, another account's gets in. The
        # customer's goes first, so that the admin's, when it fails unchecked, shows that both came during the wait. A
        # machine too busy to send the admin's within the three seconds has it get in, and is given another run.
        failed = "gui: login of 'support' failed (client: 127.0.0.1)"
        unchecked = "gui: login of 'support' failed unchecked (client: 127.0.0.1), during the wait"
        accepted = "accepted during the wait after a failure (client: 127.0.0.1), answered in "

        def sessions(user):
            return len(re.findall(rf"gui: register session \(id: \d+ user: {user}\)", self.program.run_output))

        deadline = time.monotonic() + PATIENCE
        while True:
            seen = {"failed": self.program.count(failed), "unchecked": self.program.count(unchecked),
                    "accepted": self.program.count(accepted), "support": sessions("support"),
                    "reception": sessions("reception")}
            early = [self.browser.challenge(*account) for account in (ADMIN, CUSTOMER)]
            wrong = threading.Thread(target=self.timed_login, args=((ADMIN[0], "wrong"),))
            wrong.start()
            self.program.wait_for_output(failed, count=seen["failed"] + 1)
            answers = {}
            threads = [threading.Thread(target=lambda index=index, headers=headers: answers.update({index: (
                self.browser.request("GET", "/kiv/login.json", headers=headers).json())}))
                for index, headers in enumerate(early)]
            threads[1].start()
            wait_until(lambda: sessions("reception") > seen["reception"], "the customer's session")
            threads[0].start()
            self.assertTrue(self.browser.is_served(), "a waiting login held up the server")
            for thread in threads + [wrong]:
                thread.join()
            if answers[0].get("checked") is False:
                break
            self.assertLess(time.monotonic(), deadline, "no early try came during the wait")
            run_of_failures()  # the admin's success forgot the failures
        self.assertEqual(answers[0], {"success": False, "checked": False, "retry": answers[0]["retry"]})
        self.assertGreater(answers[0]["retry"], 0)
        self.assertTrue(answers[1]["success"])
        self.program.wait_for_output(accepted, count=seen["accepted"] + 1)

        self.assertEqual(self.timed_login(ADMIN)[0], True)
        self.assertLess(self.timed_login((ADMIN[0], "wrong"))[1], 1, "a success forgets the failures")

    def from_elsewhere(self, headers, address="127.0.0.2", sent=lambda: None):
        """The login document for a client at another address. Its socket may share its port, or the minute that it
        waits after its end would keep a program that is given that port from listening on it. `sent` is called once
        the request has left."""
        with socket.socket() as connection:
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            connection.bind((address, 0))
            connection.settimeout(PATIENCE)
            connection.connect(("127.0.0.1", self.browser.port))
            fields = "".join(f"{name}: {value}\r\n" for name, value in headers.items())
            connection.sendall(f"GET /kiv/login.json HTTP/1.1\r\nConnection: close\r\n{fields}\r\n".encode())
            sent()
            answer = b""
            while block := connection.recv(1 << 16):
                answer += block
        return json.loads(answer.partition(b"\r\n\r\n")[2])

    def log_in_from(self, address, token, password, name=ADMIN[0], sent=lambda: None):
        return self.answer_from(address, token, password, name, sent)["success"]

    def answer_from(self, address, token, password, name=ADMIN[0], sent=lambda: None):
        token = {"x-kiv-t": token}
        salt = self.from_elsewhere(token, address)["salt"]["id"]
        proofs = {"x-kiv-i": sha1(salt + base64.b64encode(name.encode()).decode()), "x-kiv-s": sha1(password)}
        return self.from_elsewhere(token | proofs, address, sent)

    def test_a_stranger_who_goes_on_failing_keeps_the_right_password_out_no_longer_than_the_wait(self):
        tried = []

        def stranger_fails(number):
            return self.log_in_from("127.0.0.2", f"stranger {number}", "wrong", sent=lambda: tried.append(number))

        # The test build divides the delays by ten: 0.1, 0.2, 0.4, 0.8 and 1.6 s, then 3 s for good.
        self.assertFalse(any(stranger_fails(number) for number in range(6)))
        strangers = [threading.Thread(target=stranger_fails, args=(number,)) for number in range(6, 9)]
        for stranger in strangers:
            stranger.start()
        # All of them before the owner, whose success would let the log hear of the next stranger again.
        wait_until(lambda: len(tried) == 9, "the strangers' tries")
        self.program.wait_for_output("gui: login of 'support' failed (client: 127.0.0.2)", count=7)
        success, took = self.timed_login(ADMIN)
        for stranger in strangers:
            stranger.join()
        self.assertTrue(success, "the stranger's failures kept the account out")
        self.assertGreater(took, 1, "answered before the wait was over")
        self.assertLess(took, 3 + 1)
        # The log heard of the first failure in each wait, and of the count of the others at its end.
        self.program.wait_for_output("gui: 2 further logins failed (client: 127.0.0.2), during the wait after a failure")
        self.assertEqual(self.program.count("gui: login of 'support' failed"), 7)

    def test_the_owner_behind_a_strangers_address_hears_that_the_password_was_not_checked_and_when_to_try(self):
        self.assertFalse(any(self.log_in_from("127.0.0.2", f"stranger {number}", "wrong") for number in range(4)))
        stranger = threading.Thread(target=self.log_in_from, args=("127.0.0.2", "stranger 5", "wrong"))
        stranger.start()
        self.program.wait_for_output("gui: login of 'support' failed (client: 127.0.0.2)", count=5)
        # The test build divides the waits by ten: the fifth failure puts 1.6 s on the next try.
        answer = self.answer_from("127.0.0.2", "owner", ADMIN[1])
        stranger.join()
        self.assertEqual(answer, {"success": False, "checked": False, "retry": answer["retry"]})
        self.assertGreater(answer["retry"], 0)
        self.assertLessEqual(answer["retry"], 1600)
        time.sleep(answer["retry"] / 1000)  # as the page tells its user to
        self.assertTrue(self.log_in_from("127.0.0.2", "owner again", ADMIN[1]))

    def test_a_challenge_no_longer_held_is_answered_so_and_charges_nothing(self):
        for _ in range(3):
            self.assertEqual(self.from_elsewhere({"x-kiv-t": "never asked", "x-kiv-i": "x", "x-kiv-s": "y"}),
                             {"success": False, "expired": True})
        self.assertNotIn("login failed", self.program.output)
        self.assertTrue(self.log_in_from("127.0.0.2", "then", ADMIN[1]))

    def test_a_failure_at_the_console_delays_the_next_login_in_the_gui(self):
        self.program.wait_divisor = 1  # the failure puts a second on the next try
        self.program.restart("--stop")
        with Telnet(self.program.console_port) as console:
            console.give_login(ADMIN[0], "wrong")
            self.program.wait_for_output("console: login 'support' rejected (client: 127.0.0.1)")
            answer = self.answer_from("127.0.0.1", "owner", ADMIN[1])
        self.assertEqual(answer.get("checked"), False, answer)

    def test_a_strangers_challenges_push_out_no_other_clients(self):
        token = {"x-kiv-t": "waiting"}
        salt = self.from_elsewhere(token)["salt"]["id"]
        # On one connection, which leaves no thousand ports waiting behind it.
        with socket.create_connection(("127.0.0.1", self.browser.port), PATIENCE) as stranger:
            answers = stranger.makefile("rb")
            for number in range(1000):
                stranger.sendall(f"GET /kiv/login.json HTTP/1.1\r\nx-kiv-t: {number}\r\n\r\n".encode())
                header = b"".join(iter(answers.readline, b"\r\n"))
                length = int(re.search(rb"Content-Length: (\d+)", header, re.IGNORECASE)[1])
                self.assertIn(b"salt", answers.read(length))
        proofs = {"x-kiv-i": sha1(salt + base64.b64encode(ADMIN[0].encode()).decode()), "x-kiv-s": sha1(ADMIN[1])}
        self.assertTrue(self.from_elsewhere(token | proofs)["success"])


    def challenges(self, address, count):
        """Asks for that many salts over one connection from the address, and tells whether each was given."""
        with socket.socket() as stranger:
            stranger.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            stranger.bind((address, 0))
            stranger.settimeout(PATIENCE)
            stranger.connect(("127.0.0.1", self.browser.port))
            answers = stranger.makefile("rb")
            given = []
            for number in range(count):
                stranger.sendall(f"GET /kiv/login.json HTTP/1.1\r\nx-kiv-t: {address} {number}\r\n\r\n".encode())
                header = b"".join(iter(answers.readline, b"\r\n"))
                length = int(re.search(rb"Content-Length: (\d+)", header, re.IGNORECASE)[1])
                answer = json.loads(answers.read(length))
                given.append(answer["success"] and "salt" in answer)
            return given

    def test_challenges_from_many_addresses_keep_no_admin_out(self):
        def fill_the_store():
            for host in range(1, 64):
                self.assertEqual(self.challenges(f"127.0.1.{host}", 16), [True] * 16)

        fill_the_store()
        self.assertTrue(self.browser.try_login(*ADMIN)["success"])
        waiting = self.browser.challenge(*ADMIN)
        fill_the_store()
        self.assertTrue(self.browser.request("GET", "/kiv/login.json", headers=waiting).json()["success"])
        self.assertEqual(self.browser.request("GET", "/kiv/login.json").json(), {"success": False},
                         "a salt without a token, which nothing keeps")

    def test_many_connections_from_one_address_get_one_checked_guess_in_each_wait(self):
        # The test build divides the delays by ten. The nth guess that is checked comes after the first n - 1 waits.
        delays = [0.1, 0.2, 0.4, 0.8, 1.6] + [3.0] * 100
        connections, rounds = 12, 3
        answers = []

        def guess(connection):
            answers.extend(self.answer_from("127.0.1.9", f"{connection} {number}", "wrong") for number in range(rounds))

        start = time.monotonic()
        strangers = [threading.Thread(target=guess, args=(connection,)) for connection in range(connections)]
        for stranger in strangers:
            stranger.start()
        self.program.wait_for_output("gui: login of 'support' failed (client: 127.0.1.9)")
        self.assertTrue(self.log_in_from("127.0.1.10", "owner", ADMIN[1]), "the stranger kept the owner out")
        for stranger in strangers:
            stranger.join()
        elapsed = time.monotonic() - start
        self.assertEqual([answer["success"] for answer in answers], [False] * connections * rounds)

        checked = sum(answer.get("checked") is not False for answer in answers)
        possible = next(count for count in range(1, len(delays)) if sum(delays[:count]) > elapsed)
        self.assertLessEqual(checked, possible, f"in {elapsed:.1f} s")
        # One line for the first failure in each wait, and one with the count of the others once it is over.
        logged = self.program.count("gui: login of 'support' failed")
        self.assertLessEqual(logged, checked)
        wait_until(lambda: sum(map(int, re.findall(r"gui: (\d+) further logins failed \(client: 127\.0\.1\.9\)",
                                                   self.program.run_output))) == connections * rounds - logged,
                   "the counts of the failures that were not logged")

    def test_strangers_at_many_addresses_get_a_few_lines_and_then_counts(self):
        addresses = [f"127.0.3.{host}" for host in range(1, 61)]
        start = time.monotonic()
        with ThreadPoolExecutor(max_workers=12) as pool:
            answers = list(pool.map(lambda address: self.log_in_from(address, address, "wrong", "nobody"), addresses))
        # The test build divides the waits by ten: sixteen addresses have their line in each three seconds.
        rounds = (time.monotonic() - start) // 3 + 1
        self.assertEqual(answers, [False] * len(addresses))

        def lines():
            return self.program.count("gui: login failed (client: 127.0.3.")

        def counted():
            counts = re.findall(r"gui: (\d+) further logins failed from other clients", self.program.run_output)
            return sum(map(int, counts))

        wait_until(lambda: lines() + counted() == len(addresses), "a line or a count for each failure")
        self.assertLessEqual(lines(), 16 * rounds)


class Crowds(GuiTest, ConnectorTest):
    def crowd(self, address, count, requests):
        """That many connections from the address that send what `requests(number)` gives, the last without reading
        its answer; as many as the program took."""
        connections = []
        for number in range(count):
            connection = self.enterContext(socket.socket())
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            connection.bind((address, 0))
            connection.settimeout(PATIENCE)
            with contextlib.suppress(OSError):  # the program may close it at once
                connection.connect(("127.0.0.1", self.browser.port))
                *answered, last = requests(f"{address} {number}")
                for request in answered:
                    connection.sendall(request)
                    answer = connection.recv(1 << 16)
                    if not answer:
                        raise ConnectionResetError
                connection.sendall(last)
                connections.append(connection)
        return connections

    def served_from(self, address, path, headers=None):
        with socket.socket() as connection:
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            connection.bind((address, 0))
            connection.settimeout(PATIENCE)
            connection.connect(("127.0.0.1", self.browser.port))
            fields = "".join(f"{name}: {value}\r\n" for name, value in (headers or {}).items())
            connection.sendall(f"GET {path} HTTP/1.1\r\nConnection: close\r\n{fields}\r\n".encode())
            answer = b""
            while block := connection.recv(1 << 16):
                answer += block
        return answer

    def test_waiting_logins_and_answers_of_other_addresses_keep_no_admin_out(self):
        self.program.wait_divisor = 1  # a listing waits 30 seconds for the connector, a login up to 30 for its wait
        self.activate()
        page = self.admin()
        wait_until(lambda: page.ask(12)["data"] == [{"id": 1, "state": "running"}], "the device")
        del self.connector.json_answers[505]  # the connector never answers a listing
        def guess(number):
            """A challenge, and a wrong password for it."""
            token = f"x-kiv-t: {number}\r\n"
            challenge = f"GET /kiv/login.json HTTP/1.1\r\nHost: x\r\n{token}\r\n".encode()
            proofs = f"x-kiv-i: {sha1('x')}\r\nx-kiv-s: {sha1('wrong')}\r\n"
            return challenge, f"GET /kiv/login.json HTTP/1.1\r\nHost: x\r\n{token}{proofs}\r\n".encode()
        listing = f"GET {API}proxy/get/remote/path/?node=c:/&s={page.session} HTTP/1.1\r\nHost: x\r\n\r\n".encode()

        self.crowd("127.0.0.2", 66, guess)
        self.program.wait_for_output("gui: login failed (client: 127.0.0.2)")
        self.crowd("127.0.0.1", 62, lambda _: [listing])  # where the session was opened
        self.crowd("127.0.0.5", 20, guess)  # enough to fill the rest
        self.connector.wait_for_frames(frames.JSON_REQUEST, 10)

        for _ in range(3):
            self.assertTrue(self.served_from("127.0.0.4", "/kiv/alive").startswith(b"HTTP/1.1 200"))
            salt = json.loads(self.served_from("127.0.0.4", "/kiv/login.json", {"x-kiv-t": "admin"}).partition(
                b"\r\n\r\n")[2])["salt"]["id"]
            proofs = {"x-kiv-t": "admin", "x-kiv-s": sha1(ADMIN[1]),
                      "x-kiv-i": sha1(salt + base64.b64encode(ADMIN[0].encode()).decode())}
            answer = self.served_from("127.0.0.4", "/kiv/login.json", proofs).partition(b"\r\n\r\n")[2]
            self.assertTrue(json.loads(answer)["success"])
        self.assertGreater(self.program.count("given up early, to make room for other clients"), 0)


    def test_a_session_holds_one_page_and_an_address_a_few(self):
        self.activate()
        customer = self.browser.login(*CUSTOMER)
        customer.load_dashboard()
        pages = [self.browser.websocket(f"/kiv/ws?s={customer.session}", f"127.0.0.{2 + number % 3}")
                 for number in range(54)]
        self.assertEqual({websocket.status for websocket in pages}, {101})
        self.assertTrue(all(websocket.is_closed_by_peer() for websocket in pages[:-1]))
        asked = time.monotonic()
        self.assertTrue(self.served_from("127.0.0.5", "/kiv/alive").startswith(b"HTTP/1.1 200"))
        self.assertLess(time.monotonic() - asked, 2)
        self.assertIn("feature", self.admin().ask(20))

        logins = [self.browser.login(*CUSTOMER) for _ in range(9)]
        opened = [self.browser.websocket(f"/kiv/ws?s={login.session}", "127.0.0.6").status for login in logins]
        self.assertEqual(opened, [101] * 8 + [503])
        self.assertEqual(self.browser.websocket(f"/kiv/ws?s={logins[0].session}", "127.0.0.6").status, 101)
        # A customer's pages keep no admin out of the address; an admin's pages keep one another out.
        admins = [self.browser.login(*ADMIN) for _ in range(9)]
        opened = [self.browser.websocket(f"/kiv/ws?s={login.session}", "127.0.0.6").status for login in admins]
        self.assertEqual(opened, [101] * 8 + [503])

    def test_an_address_that_holds_only_pages_leaves_the_room_to_be_made_at_the_next(self):
        self.activate()
        pages = [self.admin() for _ in range(8)]  # as many as an address may hold
        # Fewer than the pages' address holds, and waiting for their next request.
        for address in range(2, 9):
            self.crowd(f"127.0.0.{address}", 7, lambda _: [b"GET /kiv/alive HTTP/1.1\r\nHost: x\r\n\r\n"])
        for _ in range(3):
            self.assertTrue(self.served_from("127.0.0.9", "/kiv/alive").startswith(b"HTTP/1.1 200"))
        for page in pages:
            self.assertIn("data", page.ask(12), "the page's own calls")


class IdleConnections(GuiTest):
    def lock_out(self, port, start_of_request):
        """Seventy connections that never finish their request; gives the time at which they were opened."""
        start = time.monotonic()
        idle = [socket.create_connection(("127.0.0.1", port), PATIENCE) for _ in range(70)]
        for connection in idle:
            connection.sendall(start_of_request)
        self.addCleanup(self.assert_closed, idle)
        return start

    def assert_closed(self, connections):
        for connection in connections:
            with connection:
                self.assertEqual(connection.recv(100), b"")

    def test_half_sent_headers_keep_no_new_client_out(self):
        self.program.start("--stop")
        start = self.lock_out(self.browser.port, b"GET /kiv/alive HTTP/1.1\r\nHost: x\r\n")
        wait_until(self.browser.is_served, "an answer to a new client")
        # A header has five seconds from its first byte, which the test build makes half a second.
        self.assertGreater(time.monotonic() - start, 0.45)

        kept = socket.create_connection(("127.0.0.1", self.browser.port), PATIENCE)
        with kept:
            asked = time.monotonic()
            kept.sendall(b"GET /kiv/alive HTTP/1.1\r\nHost: x\r\n\r\n")
            answer = b""
            while block := kept.recv(1000):
                answer += block
            self.assertTrue(answer.startswith(b"HTTP/1.1 200"), answer)
            self.assertGreater(time.monotonic() - asked, 2.9, "an idle keep-alive was closed before its time")

    def test_half_sent_requests_from_many_addresses_keep_no_admin_out(self):
        self.program.start("--stop")
        page = self.admin()
        # The admin's browser keeps its connections for the next calls, and so has more of them than any stranger.
        browser = [http.client.HTTPConnection("127.0.0.1", self.browser.port, timeout=PATIENCE) for _ in range(4)]
        stop, lock, held = threading.Event(), threading.Lock(), set()

        def call_on_each():
            for connection in browser:
                connection.request("GET", "/kiv/alive")
                self.assertEqual(connection.getresponse().read(), b"")

        def hold(address):
            """A half-sent request, sent again as soon as the program closes it."""
            while not stop.is_set():
                with contextlib.suppress(OSError), socket.socket() as connection:
                    connection.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                    connection.bind((address, 0))
                    connection.settimeout(PATIENCE)
                    connection.connect(("127.0.0.1", self.browser.port))
                    connection.sendall(b"GET /kiv/login.json HTTP/1.1\r\nHost: x\r\n")
                    with lock:
                        held.add(address)
                    while connection.recv(1000):
                        pass
                with lock:
                    held.discard(address)

        call_on_each()
        with ThreadPoolExecutor(70) as pool:
            try:
                for number in range(70):
                    pool.submit(hold, f"127.0.1.{number + 1}")
                # With the browser's four, enough to leave fewer than 8 of the 63 places free, where room is made;
                # more would wait on how quickly the strangers come back after the room they gave up.
                wait_until(lambda: len(held) >= 56, "the half-sent requests")
                for _ in range(3):
                    call_on_each()
                    self.assertIn("feature", page.ask(20))
                self.assertIn("feature", self.admin().ask(20))
            finally:
                stop.set()
                for connection in browser:
                    connection.close()

    def test_half_sent_calls_keep_the_pms_out_no_longer(self):
        self.activate()
        start = self.lock_out(self.pms.station_port, b"POST /pp_soap HTTP/1.1\r\nContent-Length: 10\r\n\r\n")

        def answers():
            with contextlib.suppress(OSError, http.client.HTTPException):
                return Browser(self.pms.station_port).request("GET", "/status").status == 200
            return False

        wait_until(answers, "the PMS's next call")
        self.assertGreater(time.monotonic() - start, 2.9)

