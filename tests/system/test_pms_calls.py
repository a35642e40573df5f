"""The program's SOAP server, and what the PMS's calls and lists do to the guests in house."""
import datetime
import socket
from concurrent.futures import ThreadPoolExecutor

from peers.pms import PATIENCE, Fault, element, envelope
from system.harness import ProgramTest, wait_until


class Server(ProgramTest):
    def test_every_kind_of_request_gets_its_answer(self):
        self.activate()

        self.assertIsNone(self.pms.call("TestMessage").function)
        for action, code in [("", 1001), ("syncstatus", 1002), ("GetCardData", 1006), ("AuthorizationSwitch", 1002)]:
            with self.subTest(action):
                response = self.pms.http("POST", "/pp_soap", b"<not xml", {"SOAPAction": action})
                self.assertEqual(response.status, 200)
                self.assertIn(f"<s:Fault><faultcode>{code}</faultcode>".encode(), response.body)
        for method, path, status in [("POST", "/kiv", 404), ("PUT", "/pp_soap", 501)]:
            self.assertEqual(self.pms.http(method, path, b"x").status, status)

        logins = len(self.pms.received("KIVLogin"))
        self.assertEqual(self.pms.call("TriggerLogin").function, "TriggerLogin")
        self.pms.wait_until(lambda: len(self.pms.received("KIVLogin")) > logins)

    def test_the_status_page_links_back_only_to_a_web_address_and_runs_no_script(self):
        self.activate()

        def page(referer):
            return self.pms.http("GET", "/status", headers={"Referer": referer}).body.decode()

        self.assertIn('<a href="http://pms/?a=&quot;&gt;&lt;script&gt;">back to', page('http://pms/?a="><script>'))
        self.assertNotIn("back to", page("javascript:alert(1)"))

    def test_a_call_in_pieces_is_answered_after_others_were_broken_off(self):
        self.activate()
        body = envelope(element("TestMessage")).encode()
        call = b"POST /pp_soap HTTP/1.1\r\nSOAPAction: TestMessage\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body)

        with socket.create_connection(("127.0.0.1", self.pms.station_port), PATIENCE) as slow:
            slow.sendall(call[:70])
            for rubbish in (call[:-5], b"\x00\xff\r\n\r\n", b"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n"):
                with socket.create_connection(("127.0.0.1", self.pms.station_port)) as broken:
                    broken.sendall(rubbish)
            self.pms.call("TestMessage")
            slow.sendall(call[70:])
            self.assertTrue(slow.makefile("rb").read().startswith(b"HTTP/1.1 200 OK"))

    def test_a_length_that_does_not_read_whole_is_answered_as_a_bad_request(self):
        self.activate()
        for length in (b"-1", b"12x", b"4294967296"):
            with self.subTest(length), socket.create_connection(("127.0.0.1", self.pms.station_port), PATIENCE) as call:
                call.sendall(b"POST /pp_soap HTTP/1.1\r\nSOAPAction: TestMessage\r\nContent-Length: %b\r\n\r\n" % length)
                self.assertTrue(call.makefile("rb").read().startswith(b"HTTP/1.1 400 "))

    def test_a_coding_that_cannot_be_undone_is_refused_and_the_last_coding_read(self):
        self.activate()
        body = envelope(element("TestMessage")).encode()
        chunked = b"%x\r\n%s\r\n0\r\n\r\n" % (len(body), body)
        for coding, status in [(b"gzip, chunked", b"501"), (b"identity, chunked", b"200")]:
            with self.subTest(coding), socket.create_connection(("127.0.0.1", self.pms.station_port), PATIENCE) as call:
                call.sendall(b"POST /pp_soap HTTP/1.1\r\nSOAPAction: TestMessage\r\nTransfer-Encoding: %b\r\n\r\n%b"
                             % (coding, chunked))
                self.assertTrue(call.makefile("rb").read().startswith(b"HTTP/1.1 %b " % status))

    def test_only_the_first_call_of_a_connection_is_carried_out(self):
        self.activate()

        def check_in(resno):
            info = element("AuthorizationInfo", ResNo=resno, LornHotel=1, RoomNo=str(resno), RoomType=0, Check=1,
                           StationID=1)
            body = envelope(element("AuthorizationSwitch", info)).encode()
            head = b"POST /pp_soap HTTP/1.1\r\nSOAPAction: AuthorizationSwitch\r\nContent-Length: %d\r\n" % len(body)
            # Two blocks of the server's reads exactly, so that the next call comes in a block of its own.
            pad = 2048 - len(head) - len(b"X-Pad: \r\n\r\n") - len(body)
            return head + b"X-Pad: " + b"x" * pad + b"\r\n\r\n" + body

        for resno in 33, 44:
            self.pms.add_guest(resno, str(resno))
        with socket.create_connection(("127.0.0.1", self.pms.station_port), PATIENCE) as call:
            call.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            first = check_in(33)
            self.assertEqual(len(first), 2048)
            call.sendall(first)
            try:
                call.sendall(check_in(44))
            except ConnectionError:
                pass  # answered and closed already
            answer = call.makefile("rb").read()
        self.assertEqual(answer.count(b"HTTP/1.1 "), 1)
        self.assertTrue(answer.startswith(b"HTTP/1.1 200 OK"))
        # Calls are carried out in turn: once the next connection's is, the second call above would have been.
        self.pms.check_in(55, "505")
        wait_until(lambda: (55,) in self.program.query("SELECT ResNo FROM Guests"), "the third guest")
        self.assertEqual(self.program.query("SELECT ResNo FROM Guests ORDER BY ResNo"), [(33,), (55,)])
        self.assertEqual(self.program.count("vantor: received function 'AuthorizationSwitch'"), 2)


class Guests(ProgramTest):
    def in_house(self):
        return self.program.query("SELECT ResNo, RoomName FROM Guests WHERE CheckOut=0 ORDER BY ResNo")

    def cards(self):
        return self.program.query('SELECT ResNo, CardIdentifier FROM "Guests.Cards"')

    def test_a_stay_from_check_in_to_check_out(self):
        self.activate()

        self.pms.check_in(4711, "Süd 1")
        self.assertEqual(self.in_house(), [(4711, "Süd 1")])
        self.pms.check_in(4711, "102")
        self.assertEqual(self.in_house(), [(4711, "102")])

        self.pms.call("ChangeGuestcard", TAN=77, StationID=5, LornHotel=1, Room="102", ResNo=4711, Check=1,
                      Guestcard="O'Key")
        self.assertEqual(self.cards(), [(4711, "O'Key")])
        (answer,) = self.pms.wait_for("DispatchSOAPCall", Function="ChangeGuestcardResult")
        self.assertEqual([answer[name] for name in ("RemoteID", "SendingStation", "TargetHotel", "Parameters/TAN")],
                         ["5", "11", "1", "77"])

        self.pms.check_out(4711)
        self.assertEqual((self.in_house(), self.cards()), ([], []))
        self.program.wait_for_output("stored 'guestcard delivery' resno: 4711", count=2)

    def test_a_synchronisation_replaces_the_guests_and_begins_the_new_day(self):
        self.program.configure({"~/DefaultVantorDate": ""})  # the PMS has named today's date before
        self.activate()
        for resno in (1, 2, 3, 4):
            self.pms.check_in(resno, f"10{resno}")
        self.pms.remove_guest(4)
        self.pms.add_guest(2, "202", FN="Jürgen", LN="O'Brien €")
        self.pms.business_date = (datetime.date.today() + datetime.timedelta(days=2)).strftime("%Y%m%d")

        self.pms.synchronise()
        wait_until(lambda: self.program.setting("System/VantorDate") == self.pms.business_date, "the new day")

        (inquiry,) = self.pms.received("InhouseInquiry")
        self.assertEqual(inquiry.fields[:3], [("LornHotel", "1"), ("StationID", "11"), ("Flag", "AD")])
        self.assertEqual(self.program.query("SELECT ResNo, RoomName FROM Guests ORDER BY ResNo"),
                         [(1, "101"), (2, "202"), (3, "103")])
        wait_until(lambda: self.program.query("SELECT 1 FROM Guests WHERE DisplayName=?", "Jürgen O'Brien €"))

    def test_a_business_date_that_does_not_exist_moves_no_day(self):
        self.activate()
        before = self.program.setting("System/VantorDate")
        self.pms.business_date = "20991399"

        self.pms.synchronise()
        self.program.wait_for_output("the PMS business date '20991399' is no date and is ignored")
        self.assertEqual(self.program.setting("System/VantorDate"), before)

    def test_an_entry_whose_number_does_not_read_whole_is_refused_and_reported(self):
        # Or the enquiry that the switch starts would check the guest out, perhaps before it is looked for.
        self.pms.add_guest(401, "102")
        self.activate()
        self.pms.call("AuthorizationSwitch",
                      element("AuthorizationInfo", ResNo="400x", LornHotel=1, RoomNo="101", Check=1),
                      element("AuthorizationInfo", ResNo=401, LornHotel=1, RoomNo="102", Check=1))

        self.assertEqual(self.in_house(), [(401, "102")])
        refusal = ("dispatcher: AuthorizationSwitch: the number ResNo '400x' cannot be read as a whole, so the guest "
                   "entry is ignored")
        self.program.wait_for_output(refusal)
        self.pms.wait_until(lambda: self.interface_errors() == [refusal], "the interface error")

        # A line feed of the PMS's text neither splits the line nor the alert.
        self.pms.call("ChangeGuestcard", TAN=7, StationID="5\n6", LornHotel=1, Room="102", ResNo=401, Check=1,
                      Guestcard="A1")
        card = "dispatcher: ChangeGuestcard: the number StationID '5\\n6' cannot be read as a whole, so the call is ignored"
        self.program.wait_for_output(card)
        self.pms.wait_until(lambda: self.interface_errors() == [refusal, card], "the second interface error")

    def test_a_field_that_is_there_but_does_not_read_changes_no_guest_and_is_reported(self):
        self.activate()
        self.pms.check_in(401, "101", room_type=3)
        self.pms.call("ChangeGuestcard", TAN=7, StationID=5, LornHotel=1, Room="101", ResNo=401, Check=1,
                      Guestcard="A1")
        wait_until(lambda: self.in_house() == [(401, "101")] and self.cards() == [(401, "A1")], "the guest")
        room_type = lambda: self.program.query("SELECT RoomType FROM Rooms WHERE RoomName='101'")
        self.assertEqual(room_type(), [(3,)])

        entry = dict(ResNo=401, LornHotel=1, RoomNo="101", RoomType=3, Check=0, StationID=1)
        # Read as 0, each of these would check the guest out, lose the entry, or store another room type.
        for field, text, check in [("Check", "true", 0), ("Check", "yes", 0), ("ResNo", "abc", 0),
                                   ("LornHotel", "abc", 0), ("RoomType", "-1", 1), ("RoomType", "abc", 1)]:
            with self.subTest(field=field, text=text):
                self.pms.call("AuthorizationSwitch", element("AuthorizationInfo", **{**entry, "Check": check,
                                                                                     field: text}))
                self.program.wait_for_output(f"dispatcher: AuthorizationSwitch: the number {field} '{text}' cannot "
                                             "be read as a whole, so the guest entry is ignored")
        self.pms.call("ChangeGuestcard", TAN=8, StationID=5, LornHotel=1, Room="101", ResNo=401, Check="true",
                      Guestcard="A1")
        self.program.wait_for_output("dispatcher: ChangeGuestcard: the number Check 'true' cannot be read")
        self.program.wait_for_empty_queue()
        self.assertEqual((self.in_house(), self.cards(), room_type()), ([(401, "101")], [(401, "A1")], [(3,)]))

    def test_a_list_with_a_number_that_does_not_read_whole_checks_no_one_out_and_is_reported(self):
        self.activate()
        self.pms.check_in(1, "101")
        self.program.wait_for_empty_queue()
        self.pms.remove_guest(1)
        self.pms.add_guest(2, "102")
        self.pms.add_guest("-5", "105")

        self.pms.synchronise()
        refusal = ("the guests in house of client 1 are left as they are: the ResNo '-5' of the PMS's list cannot be "
                   "read as a whole")
        self.program.wait_for_output(refusal)
        self.pms.wait_until(lambda: self.interface_errors() == [refusal], "the interface error")
        self.assertEqual(self.in_house(), [(1, "101")])

        self.pms.remove_guest("-5")
        self.pms.add_guest(4294967291, "105")
        wait_until(lambda: self.pms.synchronise() or self.in_house() == [(2, "102"), (4294967291, "105")],
                   "the list once it reads")

        # Read as -1 or 0, a room type would be stored so; and the guest left out of the list would be checked out.
        # The enquiries about the new guest come first, or the PMS would tell one of them that it has left.
        self.program.wait_for_empty_queue()
        room_type = lambda: self.program.query("SELECT RoomType FROM Rooms WHERE RoomName='102'")
        self.assertEqual(room_type(), [(0,)])
        self.pms.add_guest(2, "102", room_type="-1")
        self.pms.remove_guest(4294967291)
        for text in ["-1", "abc", "2x"]:
            with self.subTest(room_type=text):
                self.pms.add_guest(2, "102", room_type=text)
                refusal = (f"the guests in house of client 1 are left as they are: the RoomType '{text}' of the "
                           "PMS's list cannot be read as a whole")
                wait_until(lambda: self.pms.synchronise() or refusal in self.interface_errors(), "the refusal")
                self.assertEqual((self.in_house(), room_type()), ([(2, "102"), (4294967291, "105")], [(0,)]))
        self.pms.add_guest(2, "102", room_type="")
        wait_until(lambda: self.pms.synchronise() or self.in_house() == [(2, "102")], "the list with no room type")

    def test_a_list_without_flags_announces_its_guests_and_an_empty_one_checks_all_out(self):
        self.program.configure({"Config/AllowFlagSuppression": 1})
        self.pms.add_guest(1, "101")
        listed = element("Reservation", ResNo=1, Room="101", LN="Ignored")
        self.pms.answer_next("InhouseInquiry", envelope(element("InhouseInquiry", listed, AllowFlagSuppression=1)))
        self.activate()

        self.pms.synchronise()
        self.pms.wait_for("InhouseInquiry", AllowFlagSuppression=1)
        wait_until(self.in_house, "the guest")
        self.assertEqual(self.program.query("SELECT 1 FROM Guests WHERE Flags LIKE '%Ignored%'"), [])

        self.pms.handlers["InhouseInquiry"] = lambda _: element("InhouseInquiry")
        wait_until(lambda: self.pms.synchronise() or not self.in_house(), "an empty house")

    def test_one_synchronisation_runs_at_a_time_and_the_next_is_held_off_for_a_while(self):
        self.program.wait_divisor = 1
        self.program.configure({"Debug/StartDelay": 0})
        self.pms.hold("InhouseInquiry")
        self.pms.answer_next("InhouseInquiry", envelope(element("ArrivingReservations")))
        self.activate()

        self.pms.synchronise()
        self.pms.wait_for("InhouseInquiry")
        self.pms.synchronise()
        self.program.wait_for_output("inhouse check for client: 1 already in progress")
        self.pms.call("TriggerLogin")
        self.pms.wait_for("KIVLogin", InhouseCheckActive=1)

        # The first answer is no list, but it ends that check all the same.
        self.pms.resume("InhouseInquiry")
        self.program.wait_for_empty_queue()
        self.pms.synchronise()
        self.program.wait_for_empty_queue()
        self.pms.synchronise()
        self.program.wait_for_output("(prevent overload)")
        self.assertEqual(len(self.pms.received("InhouseInquiry")), 2)

    def test_a_synchronisation_queued_behind_a_day_change_stays_in_progress_when_the_day_change_ends(self):
        self.activate()
        self.pms.hold("InhouseInquiry")
        self.pms.call("NewDay", LornHotel=1, Date=self.pms.business_date)
        self.pms.wait_for("InhouseInquiry")
        self.pms.synchronise()
        self.console().run("stop ksh")  # so that the synchronisation stays queued

        self.pms.resume("InhouseInquiry")
        wait_until(lambda: self.program.query("SELECT count(*) FROM Messages WHERE TimeStamp NOT NULL")[0][0] == 1,
                   "the end of the day change")
        self.pms.synchronise()
        self.program.wait_for_output("inhouse check for client: 1 already in progress")
        self.assertEqual(self.program.query("SELECT count(*) FROM Messages WHERE TimeStamp NOT NULL")[0][0], 1)

    def test_a_list_that_cannot_be_stored_leaves_nothing_and_is_fetched_again(self):
        self.program.configure({"Debug/MessageException": 0})
        self.pms.add_guest(1, "101")
        self.pms.add_guest(2, "102")
        self.activate()
        self.program.query("CREATE TRIGGER full BEFORE INSERT ON Messages WHEN new.ResNo=2 "
                           "BEGIN SELECT RAISE(ABORT, 'disk full'); END")

        self.pms.synchronise()
        self.program.wait_for_output("the guests in house could not be stored")
        wait_until(lambda: any("the guests in house could not be stored" in text for _, text in self.program.errors()),
                   "the alert")
        self.assertEqual(self.in_house(), [])
        with self.assertRaises(Fault) as refused:
            self.pms.check_in(2, "102")
        self.assertEqual(refused.exception.args, (1003, "could not be stored"))

        self.program.query("DROP TRIGGER full")
        wait_until(lambda: self.in_house() == [(1, "101"), (2, "102")], "the guests")

    def test_a_guest_whose_row_is_refused_is_sent_again_and_never_announced(self):
        refusal = "dispatcher: function 'AuthorizationSwitch' could not be stored"
        alerts = lambda: [text for _, text in self.program.errors() if "could not be stored" in text]
        refuse = "CREATE TRIGGER refused BEFORE INSERT ON Guests BEGIN SELECT RAISE(ABORT, 'no column'); END"
        self.activate()
        self.program.query(refuse)

        with self.assertRaises(Fault) as refused:
            self.pms.check_in(1, "101")
        self.assertEqual(refused.exception.args, (1003, "could not be stored"))
        self.assertRaises(Fault, self.pms.check_in, 1, "101")
        self.program.wait_for_output(refusal, 2)
        self.assertEqual(self.program.query("SELECT count(*) FROM Messages WHERE ResNo=1")[0][0], 0)
        wait_until(alerts, "the alert")
        self.assertEqual(len(alerts()), 1, "one alert while the PMS repeats the call")

        self.program.query("DROP TRIGGER refused")
        self.pms.check_in(1, "101")
        wait_until(lambda: self.in_house() == [(1, "101")], "the guest")
        self.program.query(refuse)
        self.assertRaises(Fault, self.pms.check_in, 2, "102")
        wait_until(lambda: len(alerts()) == 2, "an alert after a call was stored again")

    def test_a_check_in_or_out_while_the_clients_cannot_be_read_is_not_taken_and_is_stored_when_sent_again(self):
        self.activate()
        self.pms.check_in(401, "401")
        wait_until(lambda: self.in_house() == [(401, "401")], "the guest")
        leaving = self.pms.guests[401]
        self.program.query("ALTER TABLE 'Interface.Clients' RENAME TO 'Kept'")
        self.program.query("CREATE VIEW 'Interface.Clients' AS SELECT * FROM 'Kept' WHERE abs(-9223372036854775808)")

        for name, call in [("check-out", lambda: self.pms.check_out(401)),
                           ("check-in", lambda: self.pms.check_in(402, "402"))]:
            with self.subTest(name), self.assertRaises(Fault) as refused:
                call()
            self.assertEqual(refused.exception.args, (1003, "could not be stored"))
        wait_until(lambda: any("function 'AuthorizationSwitch' could not be stored" in text
                               for _, text in self.program.errors()), "the alert")
        self.program.wait_for_output("the clients could not be read")
        self.assertEqual(self.in_house(), [(401, "401")])

        self.program.query("DROP VIEW 'Interface.Clients'")
        self.program.query("ALTER TABLE 'Kept' RENAME TO 'Interface.Clients'")
        self.pms.announce(leaving, check=0)
        self.pms.check_in(402, "402")
        wait_until(lambda: self.in_house() == [(402, "402")], "the guests")

    def test_every_call_is_answered_while_a_long_list_is_stored(self):
        for resno in range(1, 301):
            self.pms.add_guest(resno, str(resno))
        self.activate()

        def keep_calling(resno):
            for _ in range(10):
                self.pms.check_in(resno, str(resno))
                self.pms.call("ChangeGuestcardResult", TAN=1)
                self.pms.synchronise()

        with ThreadPoolExecutor() as callers:
            list(callers.map(keep_calling, range(1, 5)))
        wait_until(lambda: len(self.in_house()) == 300, "the whole list")
