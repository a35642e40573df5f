"""What the program asks the PMS after a change of a guest, and what it keeps of the answers."""
import datetime

from peers.pms import element, envelope
from system.harness import ProgramTest, wait_until


class Chain(ProgramTest):
    def setUp(self):
        super().setUp()
        # Without the switch no message waits for a connector, so an empty queue means that the chain is through.
        self.program.configure({"Features/WakeupCalls": 1, "Features/GuestMessages": 1,
                                "Features/AuthorizationSwitch": 0})

    def check_in(self, resno, room, **flags):
        """The functions that the check-in makes the program call."""
        before = len(self.pms.requests)
        self.pms.check_in(resno, room, **flags)
        self.program.wait_for_empty_queue()
        return [request.function for request in self.pms.requests[before:] if request.function != "KIVLogin"]

    def in_house(self):
        return self.program.query("SELECT ResNo, DisplayName FROM Guests WHERE CheckOut=0 ORDER BY ResNo")

    def report_wakeup(self, number, time):
        self.pms.answer_next("WakeupCall", envelope(element(
            "WakeupCall", WakeupNo=number, Date=time.strftime("%Y%m%d") if time else "", Tries=1,
            Time=time.strftime(" %H:%M ") if time else "")))

    def wake_number(self):
        return self.program.query("SELECT WakeNumber FROM Guests")[0][0]

    def test_only_the_first_guest_of_a_room_has_its_extensions_fetched(self):
        self.pms.handlers["RoomDetails"] = lambda _: element(
            "RoomDetailsResult", element("Extension", Ext="41'01", NoLamp=1, Group=3),
            element("Extension", Ext="4102", Wakeup=1, NoSwitch=1))
        self.activate()

        self.assertEqual(self.check_in(1, "Süd 1", AD="Frau", FN="Zoë", LN="O'Hara"),
                         ["ValidResNo", "GuestInquiry", "RoomDetails", "WakeupCall", "GuestMessageInquiry"])
        self.assertNotIn("RoomDetails", self.check_in(2, "Süd 1", LN="Berg"))

        self.assertEqual(self.pms.received("RoomDetails")[0].fields, [("LornHotel", "1"), ("Room", "Süd 1")])
        self.assertEqual(self.in_house(), [(1, "Frau Zoë O'Hara"), (2, "Berg")])
        self.assertEqual(self.program.query("SELECT RoomName, Extension, Wakeup, Switch, Lamp, Groups FROM Extensions"),
                         [("Süd 1", "41'01", 0, 1, 0, 3), ("Süd 1", "4102", 1, 0, 1, 0)])

    def test_bad_answers_change_no_guest(self):
        self.activate()
        self.check_in(1, "101", LN="Abel")
        self.pms.refuse_next("ValidResNo", 1006)
        self.pms.answer_next("GuestInquiry", envelope(element("GuestInquiry", ResNo=1, LN="Wrong")))
        self.pms.answer_next("GuestInquiry", envelope("<GuestInquiry><ResNo>2</ResNo><LN>Cut")[:-40])
        self.pms.refuse_next("RoomDetails", "Server.Broken")
        self.pms.refuse_next("WakeupCall", 1006)

        self.assertEqual(self.check_in(2, "102", LN="Berg"),
                         ["ValidResNo"] * 2 + ["GuestInquiry"] * 3 + ["RoomDetails"] * 2
                         + ["WakeupCall", "GuestMessageInquiry"])
        self.assertEqual(self.in_house(), [(1, "Abel"), (2, "Berg")])

    def test_an_answer_with_a_number_that_does_not_read_whole_is_asked_for_again(self):
        self.activate()
        self.pms.answer_next("ValidResNo", envelope(element("ValidResNo", State="1x")))
        self.pms.answer_next("GuestInquiry", envelope(element("GuestInquiry", ResNo=-1, LN="Wrong")))
        self.pms.answer_next("RoomDetails", envelope(element(
            "RoomDetailsResult", element("Extension", Ext="4101"), element("Extension", Ext="4102", Group=4294967291))))

        self.assertEqual(self.check_in(4294967295, "101", LN="Abel"),
                         ["ValidResNo"] * 2 + ["GuestInquiry"] * 2 + ["RoomDetails"] * 2
                         + ["WakeupCall", "GuestMessageInquiry"])
        self.assertEqual(self.in_house(), [(4294967295, "Abel")])
        self.assertEqual(self.program.query("SELECT Extension FROM Extensions"), [])  # the stand-in's second answer
        for field, text, answer in [("State", "1x", "ValidResNo"), ("Group", "4294967291", "RoomDetailsResult")]:
            self.program.wait_for_output(f"the number {field} '{text}' of the answer {answer} cannot be read as a "
                                         "whole, so the answer is not taken")

    def test_an_answer_that_cannot_be_stored_is_asked_for_again_and_raises_one_alert(self):
        self.pms.handlers["RoomDetails"] = lambda _: element(
            "RoomDetailsResult", element("Extension", Ext="4101"), element("Extension", Ext="4102"))
        self.activate()
        self.program.query("CREATE TRIGGER full BEFORE INSERT ON Extensions WHEN NEW.Extension='4102' "
                           "BEGIN SELECT RAISE(ABORT, 'disk full'); END")
        self.pms.check_in(1, "101")
        self.pms.wait_for("RoomDetails", count=3)
        self.assertEqual((self.program.query("SELECT * FROM Extensions"), self.pms.received("WakeupCall")), ([], []))
        refusals = lambda: [text for level, text in self.program.errors() if "could not be stored" in text]
        wait_until(lambda: refusals(), "the alert")
        self.assertEqual(len(refusals()), 1, "one alert for the message, however often it is tried")

        self.program.query("DROP TRIGGER full")
        self.program.wait_for_empty_queue()
        self.assertEqual(self.program.query("SELECT Extension FROM Extensions"), [("4101",), ("4102",)])
        self.assertEqual(len(self.pms.received("WakeupCall")), 1)

    def test_a_step_whose_successor_cannot_be_stored_is_tried_again_whole(self):
        """An insert that fails dooms the step's transaction; one that a trigger ignores fails no statement, and only
        the missing row tells."""
        self.program.configure({"Debug/MessageException": 0})
        self.activate()
        alerts = lambda: [text for _, text in self.program.errors() if "could not be stored" in text]
        for resno, room, action in [(1, "101", "ABORT, 'disk full'"), (2, "102", "IGNORE")]:
            with self.subTest(action=action):
                self.program.query("CREATE TRIGGER full BEFORE INSERT ON Messages WHEN NEW.MessageID=16 "
                                   f"BEGIN SELECT RAISE({action}); END")
                asked, alerted = len(self.pms.received("RoomDetails")), len(alerts())
                self.pms.check_in(resno, room)
                self.pms.wait_for("RoomDetails", count=asked + 2)
                wait_until(lambda: len(alerts()) > alerted, "the alert")
                self.assertEqual(len(self.pms.received("WakeupCall")), resno - 1)

                self.program.query("DROP TRIGGER full")
                self.program.wait_for_empty_queue()
                self.assertEqual([len(self.pms.received(name)) for name in ("WakeupCall", "GuestMessageInquiry")],
                                 [resno, resno])

    def test_the_chain_ends_at_a_reservation_that_the_pms_denies(self):
        self.activate()
        self.pms.answer_next("ValidResNo", envelope(element("ValidResNo", State=0)))
        self.assertEqual(self.check_in(1, "101"), ["ValidResNo"])
        self.assertEqual(self.in_house(), [])

        self.pms.answer_next("GuestInquiry", envelope(element("GuestInquiry", Note="ResNo_NotExist")))
        self.assertEqual(self.check_in(2, "102"), ["ValidResNo", "GuestInquiry"])

    def kill_as_the_step_ends(self, kind, automate, command, *queries):
        """Starts with that message stored and the queries run, kills the program while the message is being finished,
        after its successor was queued, and starts again."""
        self.program.store_message(kind=kind, automate=automate, command=command)
        for query in queries:
            self.program.query(query)
        self.program.query("CREATE VIEW Endless AS "
                           "WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I FROM N) SELECT I FROM N")
        self.program.query(f"CREATE TRIGGER stall AFTER DELETE ON Messages WHEN OLD.MessageID={kind} "
                           "BEGIN SELECT count(*) FROM Endless; END")
        self.activate()
        wait_until(self.is_stuck_writing, "the end of the step")
        self.program.kill()
        self.program.query("DROP TRIGGER stall")
        self.activate()

    def test_a_kill_as_a_step_ends_neither_repeats_nor_loses_the_rest_of_the_chain(self):
        """Without a reservation the details step hands on without asking."""
        self.kill_as_the_step_ends(14, 4, {"RM": "101", "FG": 1, "UA": 0})
        self.program.wait_for_empty_queue()
        self.assertEqual(len(self.pms.received("RoomDetails")), 1)

    def test_a_kill_as_a_card_is_delivered_queues_its_change_once(self):
        """A station of its own delivers the card without asking, and queues the change for the in-house file."""
        self.kill_as_the_step_ends(2, 10, {"RM": "101"}, "CREATE TABLE Queued (Ref INTEGER)",
                                   "CREATE TRIGGER queued AFTER INSERT ON Messages WHEN NEW.MessageID=32 "
                                   "BEGIN INSERT INTO Queued VALUES (NEW.Ref); END")
        wait_until(lambda: not self.program.query("SELECT 1 FROM Messages WHERE MessageID=2"), "the delivery's end")
        self.assertEqual(len(self.program.query("SELECT Ref FROM Queued")), 1)

    def test_a_wakeup_call_is_kept_or_closed_by_its_time(self):
        now = datetime.datetime.now()
        self.activate()
        self.report_wakeup(5, now + datetime.timedelta(days=1))
        self.check_in(1, "101")
        self.assertEqual((self.wake_number(), self.pms.received("WakeupChange")), (5, []))

        for number, time, note in [(6, now - datetime.timedelta(hours=3), "entered in the past"),
                                   (7, None, "with invalid timestamp")]:
            self.report_wakeup(number, time)
            self.assertEqual(self.check_in(1, "101").count("WakeupCall"), 2)
            (closing,) = self.pms.received("WakeupChange", WakeupNo=number, Completed=1, Tries=0, Success=1)
            self.assertRegex(closing["Note"], rf"^Wakeup call {note} \(at \d{{4}}\.\d\d\.\d\d \d\d:\d\d\)$")
            self.assertFalse(self.wake_number())

    def test_a_wakeup_call_for_a_day_that_does_not_exist_is_closed_and_stored_on_no_other_day(self):
        self.activate()
        self.pms.answer_next("WakeupCall", envelope(element("WakeupCall", WakeupNo=8, Date="20271232", Time="07:15")))
        self.check_in(1, "101")
        (closing,) = self.pms.received("WakeupChange", WakeupNo=8, Completed=1, Tries=0, Success=1)
        self.assertTrue(closing["Note"].startswith("Wakeup call with invalid timestamp (at "))
        self.assertEqual(self.program.query("SELECT WakeNumber, WakeUpTime FROM Guests"), [(None, None)])
        wait_until(lambda: any("20271232" in text for _, text in self.program.errors()), "the alert")

    def test_a_wakeup_number_that_does_not_read_whole_keeps_the_stored_call(self):
        self.activate()
        self.report_wakeup(5, datetime.datetime.now() + datetime.timedelta(days=1))
        self.check_in(1, "101")
        stored = self.program.query("SELECT WakeNumber, WakeUpTime FROM Guests")
        self.assertEqual(stored[0][0], 5)

        # Read as 0, "abc" would clear the call; read with its sign, "-5" would close call 4294967291.
        for number in ("5x", "abc", "-5"):
            with self.subTest(number):
                self.pms.answer_next("WakeupCall", envelope(element("WakeupCall", WakeupNo=number, Date="", Time="")))
                self.assertEqual(self.check_in(1, "101").count("WakeupCall"), 1)
                self.assertEqual(self.program.query("SELECT WakeNumber, WakeUpTime FROM Guests"), stored)
                wait_until(lambda: any(f"WakeupNo '{number}'" in text for _, text in self.program.errors()),
                           "the alert")
                self.assertEqual(self.pms.received("WakeupChange"), [])

    def test_an_added_call_gets_its_number_and_stays_performed(self):
        morning = datetime.datetime(2031, 5, 4, 7, 15)
        raw = int((morning - datetime.datetime(2001, 1, 1)).total_seconds()) << 29
        self.activate()
        self.check_in(1, "101")
        self.program.stop()
        self.program.query("INSERT INTO WakeupCalls (Client, RoomName, WakeUpTime, WakeNumber, Performed)"
                           " VALUES (1, '101', ?, 0, 1)", raw)
        self.program.store_message(kind=7, automate=20, resno=1, command={"TS": raw})
        self.pms.handlers["WakeupAdd"] = lambda _: element("WakeupAdd", WakeupNo=5)
        self.activate()
        self.program.wait_for_empty_queue()

        self.assertEqual(self.program.query("SELECT WakeNumber, Performed FROM WakeupCalls"), [(5, 1)])
        self.assertEqual(len(self.pms.received("ValidResNo")), 2)

    def test_a_guest_in_house_is_not_checked_in_again(self):
        self.activate()
        self.check_in(1, "101")
        self.program.stop()
        self.program.store_message(kind=39, automate=13, resno=1)
        self.activate()
        self.program.wait_for_output("resno: 1 already checked in")
        self.program.wait_for_empty_queue()
        self.assertEqual(self.pms.received("ReservationCheckin"), [])
