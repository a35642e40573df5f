"""Every request automate is built from its stored message, and exchanges its request and reply with the PMS."""
import datetime

from peers.pms import element, envelope
from system.harness import ProgramTest, raw_time

# Message kind and automate.
CARD, ROOM_STATUS, CHANGE_DETAILS, MARK_READ, VOICE_MAIL = (2, 10), (3, 18), (4, 14), (5, 16), (6, 17)
ADD_WAKEUP, CHANGE_WAKEUP, REPLACE_WAKEUP = (7, 20), (8, 20), (9, 20)
SEARCH, MESSAGES, INVOICE, ALL_ROOMS, KEYS, CHECK_IN = (14, 27), (17, 9), (18, 15), (37, 26), (38, 29), (39, 13)

GUEST = 4711

MORNING = raw_time(datetime.datetime(2031, 5, 4, 7, 15))


class RequestTest(ProgramTest):
    def setUp(self):
        super().setUp()
        self.program.configure({f"Features/{name}": 1 for name in ("WakeupCalls", "GuestMessages", "RoomStatus")})

    def store(self, address, resno=GUEST, **command):
        self.program.store_message(*address, command=command, resno=resno)

    def work_off(self):
        """Runs the program until all messages are done, and stops it."""
        self.activate()
        self.program.wait_for_empty_queue()
        self.program.stop()

    def conversation(self):
        """What was asked besides the routine: for each function, its requests as "name=text ..."."""
        asked = {}
        for request in self.pms.requests:
            if request.function not in ("KIVLogin", "KIVLogout", "InhouseInquiry"):
                asked.setdefault(request.function, []).append(" ".join(map("=".join, request.fields)))
        return asked

    def answer(self, function, top, *children, **fields):
        self.pms.answer_next(function, envelope(element(top, *children, **fields)))


class Requests(RequestTest):
    maxDiff = None

    def test_each_message_becomes_its_request(self):
        self.program.configure({"Config/GuestInvoice": 6})
        self.store(ROOM_STATUS, RM="101", UN=0)
        self.store(ROOM_STATUS, EX="4101", RM="x" * 1014, ST=2, OC=1, UN=12)
        self.store(CHANGE_DETAILS, AD="Dr.", LN="", PREVIOUS_LN="Old", RN=GUEST)
        self.store(MARK_READ, resno=0, MN=5)
        self.store(VOICE_MAIL, resno=-2, TT=3, RD=1)
        self.store(ADD_WAKEUP, TS=MORNING, TR=2, NT="knock", SC=7)
        self.store(SEARCH, LN="O'Hara", KN=12, TS=raw_time(datetime.datetime.now() + datetime.timedelta(hours=1)))
        self.store(MESSAGES)
        self.store(INVOICE)
        self.store(ALL_ROOMS)
        self.store(KEYS, RM="Süd 1", DP="20310504")
        self.store(KEYS, RM="101", DP="20310504113000", MK=1, CC=1, CI="")
        self.store(KEYS, UA=1)
        self.store(CHECK_IN)
        self.work_off()

        self.assertEqual(self.conversation(), {
            "RoomStatus": ["LornHotel=1 StationID=11 Room=101",
                           "LornHotel=1 StationID=11 Extension=4101 Status=2 Occupied=1 Maid=12"],
            "GuestFlagsModify": ["ResNo=4711 AD=Dr. LN= "],
            "GuestMessageStatus": ["LornHotel=1 MessageNo=5"],
            "kiv_SetVoicebox": ["LornHotel=1 ResNo=4294967294 Total=3 Read=1"],
            "WakeupAdd": ["ResNo=4711 Date=20310504 Time=07:15 Tries=2 Note=knock Completed=0 Success=1"],
            "SearchProfiles": ["LastName=O'Hara ProfileNo=12"],
            "GuestMessageInquiry": ["ResNo=4711"],
            "PayTVInvoice": ["ResNo=4711 Invoice=5"],
            "RoomStatusInquiry": ["LornHotel=1"],
            "UpdateGuestKeys": ["ResNo=4711 RoomNo=Süd 1 Expiry=203105040000 Mobile=0 ExpireOldKeys=1",
                                "ResNo=4711 RoomNo=101 Expiry=203105041130 Mobile=1 ExpireOldKeys=0 ChipID="],
            "RemoveGuestKeys": ["ResNo=4711"],
            "ReservationCheckin": ["ResNo=4711"],
        })

    def test_an_incomplete_message_is_dropped_without_a_request(self):
        for address in (CHANGE_DETAILS, VOICE_MAIL, ADD_WAKEUP, REPLACE_WAKEUP, MESSAGES, INVOICE, KEYS, CHECK_IN):
            self.store(address, resno=0, TS=MORNING, WN=1, RM="101", DP="20310504")
        for address in (MARK_READ, ADD_WAKEUP, CHANGE_WAKEUP, REPLACE_WAKEUP, KEYS):
            self.store(address, RM="101")
        self.store(KEYS, DP="20310504")
        self.store(SEARCH, LN="Late", TS=raw_time(datetime.datetime.now() - datetime.timedelta(seconds=45)))
        self.work_off()
        self.assertEqual(self.conversation(), {})

    def test_a_key_for_a_date_that_does_not_exist_is_not_issued_and_is_reported(self):
        refused = ["20261399", "20260230", "2026040", "202604091261", "2026040912000000"]
        for expiry in refused + ["20260228"]:
            self.store(KEYS, RM="101", DP=expiry)
        self.work_off()

        self.assertEqual(self.conversation(), {
            "UpdateGuestKeys": ["ResNo=4711 RoomNo=101 Expiry=202602280000 Mobile=0 ExpireOldKeys=1"]})
        alerts = [text for _, text in self.program.errors() if "no key is issued" in text]
        self.assertEqual(len(alerts), len(refused))
        for expiry, alert in zip(refused, alerts):
            self.assertRegex(alert, f"the expiry DP .{expiry}. is no date and time")

    def test_a_pms_is_asked_only_what_its_release_knows(self):
        known = set()
        for release, new in [("19.9", []), ("19.547", ["RoomStatusInquiry", "SearchProfiles"]),
                             ("19.701", ["RemoveGuestKeys"])]:
            self.pms.release = release
            for address in (ALL_ROOMS, SEARCH, KEYS, CHECK_IN):
                self.store(address, UA=1, LN="Meier")
            self.work_off()
            known.update(new)
            self.assertEqual(set(self.conversation()), known, release)

    def test_a_request_is_repeated_after_a_wrong_answer_unless_the_refusal_is_final(self):
        attempts = {"GuestMessageStatus": 3, "RoomStatusInquiry": 3, "PayTVInvoice": 2, "ReservationCheckin": 2,
                    "RemoveGuestKeys": 1, "SearchProfiles": 1}
        for function in attempts:
            self.answer(function, "Nonsense")
            self.pms.refuse_next(function, 1006)
        for address in (MARK_READ, ALL_ROOMS, INVOICE, CHECK_IN, KEYS, SEARCH):
            self.store(address, MN=5, UA=1, LN="Meier")
        self.work_off()
        self.assertEqual({function: len(requests) for function, requests in self.conversation().items()}, attempts)

    def test_a_wakeup_call_is_replaced_in_two_steps_that_hold_across_a_kill(self):
        self.store(REPLACE_WAKEUP, WN=9, TS=MORNING, TR=1, NT="later")
        self.pms.refuse_next("WakeupChange", 1006)
        self.pms.hold("WakeupAdd")
        self.activate()
        self.pms.wait_for("WakeupAdd")
        self.program.kill()
        self.pms.resume("WakeupAdd")
        self.work_off()

        self.assertEqual(self.conversation(), {
            "WakeupChange": ["WakeupNo=9 Completed=1 Note=later Tries=1 Success=1"],
            "WakeupAdd": ["ResNo=4711 Date=20310504 Time=07:15 Completed=0 Note=later Tries=0 Success=0"] * 2})


class Answers(RequestTest):
    def test_a_bill_replaces_the_stored_one(self):
        def line(amount, text, **fields):
            return element("InvoiceData", Amount=amount, Text=text, Date="20310504", Curr="EUR", **fields)

        self.answer("PayTVInvoice", "PayTVInvoiceResult", line("1,00", "old"))
        self.answer("PayTVInvoice", "PayTVInvoiceResult", line("12,50", "Rösti d'or", Type=2, Group=3),
                    line("0,00", "free"), line("-12.50", "cash", Payment=1))
        self.store(INVOICE)
        self.store(INVOICE)
        self.work_off()

        self.assertEqual(self.program.query('SELECT * FROM "Guests.Invoice"'),
                         [(1, GUEST, "2031.05.04 00:00", "Rösti d'or", "12,50", "EUR", 2, 3, 0),
                          (1, GUEST, "2031.05.04 00:00", "cash", "-12,50", "EUR", 0, 0, 1)])

    def test_a_bill_with_a_value_that_does_not_read_whole_is_asked_for_again(self):
        def line(amount, text, **fields):
            return element("InvoiceData", **{"Amount": amount, "Text": text, "Date": "20310504", "Curr": "EUR",
                                             **fields})

        bad = [("number", "Type", "-5"), ("number", "Group", "4294967296"), ("number", "Type", "2x"),
               ("amount", "Amount", "1,000.00"), ("amount", "Amount", "12abc"), ("date", "Date", "20271232")]
        for _, field, text in bad:
            self.answer("PayTVInvoice", "PayTVInvoiceResult", line("1,00", "first"), line("2,00", "bad", **{field: text}))
        self.answer("PayTVInvoice", "PayTVInvoiceResult", line("12,50", "Rösti", Type=4294967291, Group=3))
        self.store(INVOICE)
        self.work_off()

        self.assertEqual(len(self.conversation()["PayTVInvoice"]), len(bad) + 1)
        self.assertEqual(self.program.query('SELECT Text, Type, MainGroup FROM "Guests.Invoice"'),
                         [("Rösti", 4294967291, 3)])
        for kind, field, text in bad:
            self.assertEqual(self.program.count(f"the {kind} {field} '{text}' of the answer PayTVInvoiceResult cannot "
                                                "be read as a whole, so the answer is not taken"), 1)
        # Asked again ever more slowly, and told once.
        for pause in (1000, 2000, 4000, 8000, 16000, 32000):
            self.assertEqual(self.program.count(f"in a row, asked again in {pause} ms"), 1)
        (report,) = self.interface_errors()
        self.assertTrue(report.startswith("The PMS gives no usable answer to 'PayTVInvoice' (ref: 1): the number Type "
                                          "'2x' of the answer PayTVInvoiceResult cannot be read as a whole."), report)

    def test_the_stored_messages_follow_those_of_the_pms(self):
        def report(texts):
            self.answer("GuestMessageInquiry", "GuestMessageInquiry",
                        *(element("Message", MessageNo=number, Text=text) for number, text in texts.items()))
            self.store(MESSAGES)
            self.work_off()

        report({1: "stays", 2: "changes", 3: "goes"})
        self.program.query('UPDATE "Guests.Messages" SET Sent=1')
        report({1: "stays", 2: "it's geändert", 4: "new"})
        self.assertEqual(self.program.query('SELECT Number, Text, Sent FROM "Guests.Messages" ORDER BY Number'),
                         [(1, "stays", 1), (2, "it's geändert", 0), (4, "new", 0)])

        # Stored as 0 or as 4294967295, each would take the place of another message or come again and again.
        stored = self.program.query('SELECT Number, Text, Sent FROM "Guests.Messages" ORDER BY Number')
        for number in ("5x", "abc", "-1"):
            with self.subTest(number):
                report({1: "stays", number: "wrong"})
                self.assertEqual(self.program.count(f"the number MessageNo '{number}' of the answer "
                                                    "GuestMessageInquiry cannot be read as a whole"), 1)
                self.assertEqual(
                    self.program.query('SELECT Number, Text, Sent FROM "Guests.Messages" ORDER BY Number'), stored)


    def test_either_answer_about_guest_keys_ends_either_request(self):
        self.answer("UpdateGuestKeys", "RemoveGuestKeysResult")
        self.answer("RemoveGuestKeys", "UpdateGuestKeysResult")
        self.answer("RemoveGuestKeys", "Nonsense")
        self.store(KEYS, RM="101", DP="20310504")
        self.store(KEYS, UA=1)
        self.store(KEYS, UA=1)
        self.work_off()

        self.assertEqual(list(self.conversation()), ["UpdateGuestKeys", "RemoveGuestKeys"])
        ends = [line.split(" change to ")[1] for line in self.program.output.splitlines()
                if line.startswith("automate: 29.") and " change to 'idle state'" in line]
        self.assertEqual(ends, ["'idle state'", "'idle state'", "'idle state' (cleanup)"])


class Cards(RequestTest):
    def setUp(self):
        super().setUp()
        self.program.configure({"Config/ProcessingStation": 5})

    def test_a_card_goes_to_the_processing_station_under_one_number(self):
        self.store(CARD, RM="101", GC="A1", IK=1)
        self.pms.refuse_next("GetNewTAN", 1006)
        self.pms.drop_next_reply("DispatchSOAPCall")
        self.activate()
        self.program.wait_for_output("change state to 'ChangeGuestcardResult pending'")
        self.pms.call("ChangeGuestcardResult", TAN=1001)
        self.program.wait_for_output("stored 'guestcard change' resno: 4711")

        first, second = self.pms.received("DispatchSOAPCall")
        self.assertEqual(first.body, second.body)
        self.assertEqual(first.fields[:4], [("Function", "ChangeGuestcard"), ("RemoteID", "5"),
                                            ("SendingStation", "11"), ("TargetHotel", "1")])
        self.assertEqual([(child.tag, child.text) for child in first.root.find("Parameters")],
                         [("TAN", "1001"), ("StationID", "11"), ("LornHotel", "1"), ("Room", "101"), ("ResNo", "4711"),
                          ("Guestcard", "A1"), ("Check", "1"), ("InvalidateKeys", "1")])

    def test_the_tills_hear_of_a_withdrawn_card_although_the_station_is_silent(self):
        self.store(CARD, RM="101", GC="A1", UA=1, TN=77)
        self.activate()
        self.program.wait_for_output("stored 'guestcard change'")

        (request,) = self.pms.received("DispatchSOAPCall")
        self.assertEqual([request.get("Parameters/" + name) for name in ("TAN", "Check", "InvalidateKeys")],
                         ["77", "0", None])
