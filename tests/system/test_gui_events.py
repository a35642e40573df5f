"""The dashboard, and what pages say over their websockets."""
import concurrent.futures
import contextlib
import http.client
import json
import re
import time
import urllib.parse
from pathlib import Path

from peers import connector_frames as frames
from peers.browser import API
from peers.pms import PATIENCE
from system.connector_harness import ConnectorTest
from system.gui_harness import ADMIN, GuiTest
from system.harness import wait_until


class Pages(GuiTest):
    def setUp(self):
        super().setUp()
        self.program.start("--stop")

    def test_pages_see_one_another_but_never_anothers_session_id(self):
        first, second = self.admin(), self.customer()
        described = {"name": "support", "session": first.peer, "admin": True}
        self.assertEqual(second.dashboard["account"]["peers"], [described | {"online": True}])
        self.assertNotIn("peers", first.dashboard["account"])

        self.assertNotIn("dirty", first.ask(1))
        self.assertEqual(second.wait_for(90), {"event": 90, "peer": described, "s": second.session})
        first.send(17, note="ä" * 3000)
        self.assertEqual(second.wait_for(17), {"event": 17, "note": "ä" * 3000, "s": second.session})
        self.assertEqual(first.received(17), [])

        first.websocket.drop()
        second.wait_for(92, peer=first.peer)
        third = self.customer()
        second.send(17)
        third.wait_for(17)
        third.websocket.close()
        second.wait_for(92, peer=third.peer)

        first.connect()
        self.assertTrue(first.ask(1)["dirty"])
        refreshed = first.ask(3)
        self.assertCountEqual([(peer["session"], peer["online"]) for peer in refreshed["peers"]],
                              [(second.peer, True), (third.peer, False)])
        self.assertEqual(refreshed["feature"], first.dashboard["meta"]["feature"])
        self.assertNotIn("dirty", first.ask(1))

        first.ask(91)
        second.wait_for(91, peer=first.peer, s=second.session)
        self.assertEqual(first.get("kiv.json")["event"], 100)
        for page in (first, second, third):
            heard = json.dumps([page.websocket.history])
            for other in (first, second, third):
                self.assertNotIn(other.token, heard)
                self.assertEqual(other.session in heard, other is page)

    def test_an_event_needs_the_newest_token_and_a_logout_ends_only_the_own_session(self):
        victim, forger = self.admin(), self.customer()
        old_token = forger.token
        forger.load_dashboard()
        for wrong in ({"t": old_token}, {"t": "0"}, {"t": None}, {"s": victim.session}):
            forger.send(11103, **wrong)
            forger.wait_for(9)
        forger.websocket.send('{"event": 3}')
        self.assertEqual(forger.wait_for(9), {"event": 9, "s": "0"})

        forger.send(91, s=victim.session, t="1")
        forger.wait_for(91, peer=forger.peer)
        self.assertEqual(forger.get("kiv.json")["event"], 100)
        forger.send(91, s=victim.session, t="1")
        forger.wait_for(91, peer="0")
        self.program.wait_for_output("gui: remove session\n")
        self.assertEqual([message["peer"] for message in victim.received(91)], [forger.peer])

    def test_nonsense_is_dropped_and_the_server_goes_on(self):
        page = self.admin()
        deep = '{"a":' * 5000
        for text in ("[1]", "7", "null", "{", "[" * 100000, deep, '{"s": [], "t": {}}'):
            page.websocket.send(text)
        for event in (-1, 2.5, 1e30, "3", None, [], 18, 23, 2 ** 32 + 3, 99999):
            page.send(event)
        page.ask(20)
        self.assertEqual([message["event"] for message in page.websocket.history], [20])
        self.program.wait_for_output("unknown event: 23")
        self.program.wait_for_output("TriggerFunction: 99999 not supported")
        # Only what is not JSON is reported; a value that is no object is dropped without a word.
        self.program.wait_for_output(f"OnWSReceived json parser failed -> {len(deep)} bytes")
        self.assertEqual(self.program.count("OnWSReceived json parser failed"), 3)

        # Members of a wrong type where the answer is about to be written.
        self.assertEqual(page.ask(3, peers=1, state="x", nvia=[])["state"]["interface"], 1)
        self.assertNotIn("data", page.ask(12, data="x"))
        for command in ({"cmd": "2000"}, {"cmd": 2004}, {"cmd": 2002, "pg": 5, "ol": 1, "sf": 0}, {}):
            self.assertEqual(page.ask(16, **command)["note"], "Invalid resource.")

    def test_a_page_that_sends_an_event_without_pause_gets_a_line_and_then_a_count(self):
        devices_changed = 11123
        customer = self.customer()
        wait_until(lambda: self.program.read("orvan.log"), "a log")
        log = self.program.directory / "orvan.log"
        before, sent, end = log.stat().st_size, 0, time.monotonic() + 10
        while time.monotonic() < end:
            for _ in range(100):
                customer.send(devices_changed)
            sent += 100
        customer.ask(20)
        line = "gui: received event 11123"

        def told(text):
            firsts = len(re.findall(rf"{line} \(id: 65535 user: reception\)\r?$", text, re.MULTILINE))
            further = re.findall(rf"{line} \(id: 65535 user: reception\), followed by (\d+) more of its kind", text)
            return firsts + sum(map(int, further))

        # The test build counts for six seconds in place of a minute.
        wait_until(lambda: told(self.program.run_output) == sent, f"{sent} events told")
        wait_until(lambda: told(self.program.read("orvan.log")) == sent, "the log file")
        self.assertLess(log.stat().st_size - before, 100 << 10)

    def test_the_log_is_forwarded_while_a_page_asks_for_it(self):
        watcher, other = self.admin(), self.admin()
        watcher.send(15, state=True)
        watcher.wait_for(11002)
        self.browser.login(*ADMIN)  # writes an audit line
        watcher.wait_for(11002)

        watcher.ask(91)
        wait_until(lambda: "remove session" in self.program.read("orvan.log"), "the log")
        other.send(11136)  # comes back by the same road, behind whatever was on its way
        other.wait_for(11136)
        other.received(11002)
        self.browser.login(*ADMIN)
        wait_until(lambda: self.program.read("orvan.log").count("register session") == 4, "the log")
        other.send(11136)
        other.wait_for(11136)
        self.assertEqual(other.received(11002), [])

    def test_the_console_is_for_admins_and_ends_with_the_session(self):
        refusal = self.customer().ask(16, console=True, cmd="cd /user")
        self.assertEqual((refusal["success"], refusal["note"]), (False, "unauthorized use"))

        page = self.admin()
        self.assertFalse(page.ask(16, console=True)["success"])
        page.ask(16, console=True, cmd="cd /user  ")
        self.assertRegex(page.ask(16, console=True, cmd="ls")["buffer"], "66001.*support")
        page.ask(91)
        self.program.wait_for_output("console: destroy '66001@orvan'")


class Interface(GuiTest, ConnectorTest):
    def running_page(self):
        self.activate()
        page = self.admin()
        wait_until(lambda: page.ask(12)["data"] == [{"id": 1, "state": "running"}], "the device")
        return page

    def test_the_dashboard_describes_the_running_interface(self):
        self.activate("-#Bar")
        page = self.admin()
        wait_until(lambda: "nvia" in page.load_dashboard() and page.dashboard["state"]["comserver"], "both links")
        meta = page.dashboard["meta"]
        self.assertEqual((meta["name"], meta["label"], meta["stationID"]), ("Orvan", "Bar", "11"))
        self.assertEqual((meta["path"], meta["logFile"]),
                         (f"{self.program.directory}/", f"{self.program.directory}/orvan.log"))
        self.assertEqual(meta["supported"]["help"], ["ppl", "gtex"])
        state = page.dashboard["state"]
        state.pop("oldestWaits", None)  # while the first in-house file waits
        self.assertEqual(state, {"interface": 2, "nvia": True, "comserver": True,
                                 "pms": {"address": f"127.0.0.1:{self.pms.port}"}})
        self.assertEqual(page.dashboard["nvia"], {"version": "2.0.1"})
        self.assertIn("pos-outlet", page.dashboard["config"]["menu"])
        self.assertNotIn("warning", page.dashboard)

    def test_a_pms_that_stops_while_nothing_is_asked_of_it_is_not_connected_from_the_next_login_on(self):
        page = self.running_page()
        wait_until(lambda: page.ask(2)["state"].get("comserver"), "the PMS")
        self.program.wait_for_empty_queue()
        self.pms.go_away()
        wait_until(lambda: not page.ask(2)["state"]["comserver"], "the loss")
        self.program.wait_for_output("vantor: server id: 1 state: lost")
        self.assertTrue(page.ask(2)["state"]["pms"]["reached"])
        # The login that was due found it gone, and nothing else went to look.
        self.assertEqual(self.program.count("vantor: network error"), 1)

    def test_a_failed_device_is_pointed_out(self):
        self.connector.refuse_next_setup(5, times=1000)
        self.activate()
        page = self.admin()
        wait_until(lambda: page.ask(12)["data"] == [{"id": 1, "error": 5, "state": "deactivated"}], "the error")
        self.assertRegex(self.console().run("cd /nvia", "dir"), r"disabled #[1-9]")
        wait_until(lambda: page.load_dashboard().get("warning") == {"device": True}, "the warning")
        wait_until(lambda: self.browser.try_login(*ADMIN, "/?r=x")["session"].get("hash") == "config.device", "the hint")

    def test_a_page_switches_the_interface_and_all_pages_hear_of_it(self):
        page, other = self.running_page(), self.customer()
        self.assertTrue(page.ask(16, cmd=2000)["success"])
        for event, state in ((11102, 1), (11101, 2)):
            page.send(event)
            other.wait_for(4)
            other.wait_for(event, data=0)
            self.assertEqual(page.ask(2)["state"]["interface"], state)
            if state == 1:
                self.assertEqual(page.ask(16, cmd=2000)["hint"], "Interface not activated")
        self.assertEqual(page.received(4), [])

    def test_mappings_and_call_charges_can_be_tried_out(self):
        call = {"cmd": 2002, "dn": "00441234", "dr": 120, "dt": "2026-03-02 10:30"}
        page = self.running_page()
        self.program.query('INSERT INTO "Mappings.Payment" VALUES (3, 4, 5, 5, 77, \'\')')
        self.program.query('INSERT INTO "Mappings.ProductGroup" VALUES (10, 10, 2, 5, 5, 1, 88, \'\')')
        self.assertEqual(page.ask(16, cmd=2002, pm=3, sp=4, ol=5)["data"], 77)
        self.assertEqual(page.ask(16, cmd=2002, pg=10, tx=2, ol=5, sf=1)["data"], 88)
        self.assertEqual(page.ask(16, **call)["hint"], "Callcalculation not activated")
        self.assertEqual(page.ask(16, cmd=2003)["note"], "Not supported.")

        self.program.stop()
        self.program.configure({"Features/CallFeature": 1, "Features/CallLevel": 2})
        page = self.running_page()
        priced = page.ask(16, **call)
        self.assertEqual([priced[name] for name in ("data", "distanceZone", "timeZone", "time")],
                         ["5.50", "International", "Day", "2026-03-02 10:30"])
        self.program.query("UPDATE 'CallCalculation.Pricings' SET BaseCharge='2.50 EUR' WHERE Ref=2")
        self.assertEqual(page.ask(16, **call)["hint"], "The charge '2.50 EUR' cannot be read as an amount")
        self.program.query("UPDATE 'CallCalculation.Pricings' SET BaseCharge='2,50' WHERE Ref=2")
        self.program.configure({"PbxPosting/GuestFactor": "1,5"})
        script = Path(page.ask(16, cmd=2003)["file"]).read_text()
        for expected in ("CallCalculation.Filters", "International Rule 1", "GuestFactor"):
            self.assertIn(expected, script)
        self.assertNotIn("WebAccess", script)

    def test_the_connector_is_asked_on_a_pages_behalf(self):
        self.program.start("--stop")
        page, other = self.admin(), self.customer()
        page.send(7)
        # The link is counted and its version known before the handshake ends, and no request goes out until it has.
        page.wait_for(15002)
        self.assertIn("nvia", page.ask(2))
        self.assertEqual(page.ask(8), {"event": 8, "ports": ["COM1", "COM2"], "s": page.session})
        self.assertEqual(page.ask(6, jid="9")["host"], "till's server")
        self.assertEqual(page.ask(5)["version"], "2.0.1")
        self.assertEqual(other.received(8), [])
        self.assertEqual([json.loads(frame.data) for frame in self.connector.wait_for_frames(frames.JSON_REQUEST, 2)],
                         [{"cb": "web", "ref": "65535", "id": number} for number in (502, 503)])

        self.connector.send_json({"cb": "web", "ref": 65535, "id": 504, "success": False})
        page.wait_for(5, version="< 1.512.23.11.58")

    def test_a_target_that_is_no_connectors_number_asks_no_connector(self):
        self.program.start("--stop")
        page = self.admin()
        page.send(7)
        page.wait_for(15002)
        for target in ("abc", "2x", "4294967297", "-1"):
            page.send(6, jid=target)
            self.program.wait_for_output(f"gui: no connector is asked, as the target '{target}' cannot be read")
        self.assertEqual(page.ask(8, jid=" 1 ")["ports"], ["COM1", "COM2"])
        self.assertEqual(page.received(6), [])
        requests = [json.loads(frame.data) for frame in self.connector.frames if frame.type == frames.JSON_REQUEST]
        self.assertEqual([request["id"] for request in requests], [502])

    def test_a_remote_listing_answers_only_the_request_that_waits_for_it(self):
        def listing(node, **options):
            return page.fetch("GET", "proxy/get/remote/path/", node=node, **options)

        page = self.running_page()
        self.connector.json_answers[505] = {"success": False, "version": "1.0"}
        self.assertEqual(listing("c:/", headers={"Connection": "close"}).json(), {
            "event": 104, "success": False, "note": "Installed nVia Version 1.0 does not support this function."})
        self.connector.json_answers[505] = {}
        self.assertEqual(listing("c:/").status, 501)

        del self.connector.json_answers[505]
        with concurrent.futures.ThreadPoolExecutor() as pool:
            waiting = pool.submit(listing, "c:/node=1")
            requests = [json.loads(frame.data) for frame in self.connector.wait_for_frames(frames.JSON_REQUEST, 3)]
            self.assertEqual(requests[2]["node"], "c:/node=1")
            for request, data in zip(requests, (["stale"], ["stale"], ["fresh"])):
                self.connector.send_json(request | {"success": True, "data": data})
            self.assertEqual(waiting.result().json(), {"success": True, "data": ["fresh"]})

        self.connector.go_away()
        wait_until(lambda: not page.ask(2)["state"]["nvia"], "the lost link")
        refusal = listing("c:/")
        self.assertEqual((refusal.status, refusal.reason), (503, "Service Unavailable"))

    def test_a_remote_listing_that_the_connector_never_answers_gets_its_error_and_frees_the_connection(self):
        page = self.running_page()
        del self.connector.json_answers[505]
        connection = http.client.HTTPConnection("127.0.0.1", self.browser.port, timeout=PATIENCE)
        with contextlib.closing(connection):
            for reason in "no answer in time", "the link that was to answer has dropped":
                with self.subTest(reason):
                    query = urllib.parse.urlencode({"node": "c:/", "s": page.session})
                    connection.request("GET", f"{API}proxy/get/remote/path/?{query}")
                    if reason != "no answer in time":
                        self.connector.wait_for_frames(frames.JSON_REQUEST, 2)
                        self.connector.go_away()
                    answer = connection.getresponse()
                    self.assertEqual((answer.status, answer.read()), (503, b""))
                    self.assertIn(f"gui: /kiv/api/v1/proxy/get/remote/path/: {reason}, answered 503",
                                  self.program.output)
                    # The connection takes the next request.
                    connection.request("GET", "/kiv/alive")
                    self.assertEqual(connection.getresponse().read(), b"")

    def test_the_connectors_host_and_version_are_told_even_when_it_has_none(self):
        self.program.start("--stop")
        page = self.admin()
        page.send(7)
        page.wait_for(15002)
        self.connector.json_answers[503] = {"data": None}
        self.connector.json_answers[502] = {"data": None}
        self.assertEqual(page.ask(6)["host"], None)
        self.assertNotIn("ports", page.ask(8))
