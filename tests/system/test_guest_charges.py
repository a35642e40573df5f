"""Simple, article and telephone postings, and how the guest is found who pays for them."""
from datetime import datetime

from peers.pms import element, envelope
from system.harness import raw_time, wait_until
from system.posting_harness import ARTICLE, BLOCKED, CALL, SIMPLE, PostingTest

STATION = [("LornHotel", "1"), ("KIVIdent", "11")]
OTHER_TAA = "does not exist. Please assign another TAA or create it"


class FindingTheGuest(PostingTest):
    def test_the_choice_among_the_occupants(self):
        cases = [  # the message's reservation; the occupants; "Fail"; who is charged, usually and for the shortest stay
            (13, [12, 13, 14], 0, (13, 13), None),
            (0, [12, 13, 14], 0, (12, 14), None),
            (0, [12, 0, 14], 1, (12, 12), "Room 101"),
            (0, [12], "1x", (12, 12), "Room 101"),
            (60, [12, 13, 14], 0, (12, 14), "Reservation 60 on Room 101"),
        ]
        for shortest in 0, 1:
            self.program.configure({"Config/ChargeShortestStay": shortest})
            self.pms.bookings.clear()
            for resno, listed, fail, *_ in cases:
                self.queue(SIMPLE, resno, RM="101", WP="5")
                self.pms.answer_next("RoomOccupation", envelope(element("RoomOccupation", ResNo=listed, Fail=fail)))
            self.post_all()
            self.program.stop()
            self.assertEqual(self.booked("ResNo", "AddText"),
                             [(str(charged[shortest]), note) for *_, charged, note in cases])

    def test_a_choice_among_the_occupants_that_cannot_be_read_waits_rather_than_charge_the_first(self):
        self.program.configure({"Config/ChargeShortestStay": 1})
        unreadable = self.program.unreadable("ChargeShortestStay")
        self.pms.handlers["RoomOccupation"] = lambda _: element("RoomOccupation", ResNo=[12, 13, 14])
        self.pms.before_next("RoomOccupation", unreadable.__enter__)
        self.queue(SIMPLE, 0, RM="101", WP="5")
        self.activate()
        wait_until(lambda: any("waits: the settings could not be read" in text for text in self.interface_errors()),
                   "the report")
        self.assertEqual(self.pms.bookings, [])
        unreadable.__exit__(None, None, None)
        self.program.wait_for_empty_queue()
        self.assertEqual(self.booked("ResNo"), [("14",)])

    def test_an_occupant_whose_number_cannot_be_read_whole_is_charged_nothing(self):
        # Read as they stand, the first two are reservation 11.
        lists = [[4294967307], ["-4294967285"], [12, "11abc"], ["+"]]
        for listed in lists:
            self.queue(SIMPLE, 0, RM="101", WP="5")
            self.pms.answer_next("RoomOccupation", envelope(element("RoomOccupation", ResNo=listed)))
        self.post_all()
        self.program.stop()
        # A call is booked even without a guest, but not on none when the PMS names one.
        self.queue(CALL, 0, RM="101", QU=2)
        self.pms.answer_next("RoomOccupation", envelope(element("RoomOccupation", ResNo=4294967307)))
        self.program.configure({"Features/CallFeature": 1, "Features/CallLevel": 2})
        self.post_all()

        self.assertEqual(self.pms.bookings, [])
        errors = self.interface_errors()
        self.assertEqual([text.split(" with errorcode: 0 - unexpected reply <RoomOccupation>")[0] for text in errors],
                         ["Simple posting failed finally (resno: 0)"] * 3
                         + ["Simple posting failed finally because no reservation was found to charge it. RM=101;WP=5",
                            "PBX posting failed finally (resno: 0)"])
        for text, listed in zip(errors, lists[:3]):
            self.assertIn(f"<ResNo>{listed[-1]}</ResNo>", text)

    def test_a_posting_for_a_departed_guest_goes_to_the_next_with_a_warning(self):
        self.program.configure({"PosPosting/TemplateAdditionalText": "bar"})
        self.queue(SIMPLE, 60, EX="202", RM="101", WP="5")
        self.post_all()

        self.assertEqual(self.booked("ResNo", "AddText"), [("22", "Reservation 60 on Extension 202: bar")])
        self.assertEqual(self.interface_errors(), [
            "The following posting possibly reached the wrong guest. Vantor reference: 1, original reservation: 60, "
            "charged reservation: 22. EX=202;RM=101;WP=5"])
        self.program.wait_for_output("Posting possibly assigned incorrect, vantor ref: 1, charged resno: 22, "
                                     "original resno: 60. EX=202;RM=101;WP=5")

    def test_the_guest_book_knows_the_room_and_hears_of_the_new_balance(self):
        self.activate()
        self.pms.check_in(33, "303")
        wait_until(lambda: self.program.query("SELECT 1 FROM Guests WHERE ResNo=33"), "the guest")
        self.program.stop()
        self.program.query("DELETE FROM Messages")

        self.queue(SIMPLE, 33, WP="5")
        self.pms.answer_next("ValidResNo", envelope(element("ValidResNo", State=2)))
        self.activate()
        self.pms.wait_for("RoomOccupation", Room="303")
        wait_until(lambda: self.posted_items() == [("303", 33, "5", 1)], "the record")
        # The message is logged once its transaction, that of the record too, has been committed.
        wait_until(lambda: "resno: 33 client: 1" in self.program.output.rpartition("PostChargeResult")[2],
                   "the announcement of the balance")

    def test_a_balance_that_cannot_be_announced_is_an_alert_and_the_posting_stays_booked_once(self):
        self.activate()
        self.pms.check_in(33, "303")
        self.program.wait_for_empty_queue()
        self.program.stop()
        self.program.query("CREATE TRIGGER full BEFORE INSERT ON Messages WHEN new.Automate=3 AND new.ResNo=33 "
                           "BEGIN SELECT RAISE(ABORT, 'disk full'); END")

        self.queue(SIMPLE, 33, WP="5")
        self.post_all()
        wait_until(lambda: any("the balance of resno 33 could not be announced" in text
                               for _, text in self.program.errors()), "the alert")
        self.assertEqual(self.booked("ResNo"), [("33",)])


class SimpleAndArticlePostings(PostingTest):
    def test_a_simple_posting(self):
        self.program.configure({"PosPosting/TemplateMainText": "$OD $TM"})
        self.add_row("Mappings.Device", Device=3, TAA=30)
        self.queue(SIMPLE, 11, WP="0,00")
        self.queue(SIMPLE, 11, RM="101", OL=3, WP="12.5", PI=3, TS=raw_time(datetime(2024, 7, 1, 12, 30)))
        self.post_all()

        self.assertEqual([booking.request.fields for booking in self.pms.bookings], [STATION + [
            ("ResNo", "11"), ("ExtRegister", "3"), ("Quantity", "1"), ("TAA", "30"), ("TAN", "1001"),
            ("Amount", "12,5"), ("Invoice", "3"), ("Text", "Outlet:3 12:30"),
            ("KIVInfo", "RM=101;OL=3;WP=12.5;PI=3;TS=2024-07-01T12:30:00")]])
        self.assertEqual(self.program.count("Simple posting with zero charge ref: 1 deleted"), 1)

    def test_the_record_keeps_the_quantity_of_the_line_that_a_simple_posting_sends_as_one(self):
        self.queue(SIMPLE, 11, RM="101", WP="2,00", QU=5)
        self.post_all()

        self.assertEqual(self.booked("Quantity"), [("1",)])
        self.assertEqual(self.posted_items(), [("101", 11, "2,00", 5)])

    def test_articles_are_recorded_at_their_total(self):
        self.add_row("Pos.Articles", Device=3, Article=17, Charge="2,50", TAA=70, Description="Bräu")
        self.queue(ARTICLE, RM="101", OL=3, AN=0)
        for quantity in 3, 0, -2:
            self.queue(ARTICLE, RM="101", OL=3, AN=17, QU=quantity)
        self.post_all()

        self.assertEqual(self.pms.bookings[0].request.fields, STATION + [
            ("ResNo", "11"), ("ExtRegister", "3"), ("Quantity", "3"), ("Amount", "2,50"), ("TAA", "70"),
            ("TAN", "1001"), ("AddText", "Bräu"), ("KIVInfo", "RM=101;OL=3;AN=17;QU=3")])
        self.assertEqual(self.booked("Quantity"), [("3",), ("1",), ("-2",)])
        self.assertEqual(self.posted_items(), [("101", 11, total, 1) for total in ("7,50", "2,50", "-5,00")])

    def test_an_article_waits_for_its_definition_and_its_release_and_then_for_its_taa(self):
        self.queue(ARTICLE, 11, OL=3, AN=17)
        self.pms.refuse_next("PostCharge", 2003)
        self.activate()
        self.pms.wait_for("InterfaceError")
        self.add_row("Pos.Articles", Device=3, Article=17, Charge="2,50", TAA=70, Description="")
        self.wait_for_retries(3)
        self.assertEqual((self.pms.received("GetNewTAN"), len(self.pending(ARTICLE))), ([], 1))

        self.console().run("clear taa")
        self.pms.wait_for("InterfaceError", count=2)
        self.wait_for_retries()
        self.assertEqual(self.pms.bookings, [])

        self.program.query('UPDATE "Pos.Articles" SET TAA=71')
        self.program.wait_for_empty_queue()
        self.assertEqual(self.booked("TAA", "TAN"), [("71", "1001")])
        self.assertEqual(self.interface_errors(), [
            "For an article posting from device 3 with article number 17 no article is defined in the interface. "
            "Please create a corresponding article" + BLOCKED.format("posting"),
            f"The TAA 70 assigned for an article posting with OL 3, AN 17 {OTHER_TAA}"
            + BLOCKED.format("article posting")])

    def test_an_article_whose_price_does_not_read_whole_is_not_defined_and_waits(self):
        # Read as far as it goes, the price would be 1,234.
        self.add_row("Pos.Articles", Device=3, Article=17, Charge="1.234,56", TAA=70, Description="")
        self.queue(ARTICLE, 11, OL=3, AN=17)
        self.activate()
        self.pms.wait_for("InterfaceError")
        self.wait_for_retries()

        self.assertEqual((self.pms.bookings, len(self.pending(ARTICLE))), ([], 1))
        self.assertEqual(self.interface_errors(), [
            "For an article posting from device 3 with article number 17 no article is defined in the interface. "
            "Please create a corresponding article" + BLOCKED.format("posting")])

    def test_refusals_of_simple_postings(self):
        self.queue(SIMPLE, 11, WP="1")
        self.queue(SIMPLE, 11, OL=3, WP="2")
        self.pms.refuse_next("PostCharge", 2000)
        self.pms.refuse_next("PostCharge", 2003)
        self.activate()
        self.pms.wait_for("InterfaceError", count=2)
        self.wait_for_retries()

        self.assertEqual(self.interface_errors(), [
            "Simple posting failed finally (resno: 11) with errorcode: 2000 - refused. WP=1",
            f"The TAA 9999 assigned for a simple posting with device / outlet / revenue 3 {OTHER_TAA}"
            + BLOCKED.format("simple posting")])
        self.assertEqual((self.pms.bookings, len(self.pending(SIMPLE))), ([], 1))


class TelephoneCalls(PostingTest):
    def setUp(self):
        super().setUp()
        self.program.configure({"Features/CallFeature": 1, "Features/CallLevel": 2})

    def test_a_call_is_priced_from_the_tariff(self):
        self.program.configure({"PbxPosting/FirstPrecedence": 2, "PbxPosting/GuestFactor": 2,
                                "PbxPosting/SuppressDigits": 3, "PbxPosting/TemplateAdditionalText": "$DZ $TZ $DU"})
        self.activate()  # creates the tariff tables
        self.program.stop()
        self.add_row("CallCalculation.DistanceZones", DialledNumber="555", DistanceZone="Far", Threshold=10)
        self.add_row("CallCalculation.Pricings", Ref=50, LineNumber=0, DistanceZone="Far", TimeZone="", TimeUnits=60,
                     BaseCharge="0.10", BaseOnly=0)
        for rule, (units, charge) in enumerate([(3, "0.20"), (10, "0.15"), (0, "0.10")]):
            self.add_row("CallCalculation.Charges", PricingRef=50, Rule=rule, TimeUnits=units, Charge=charge)
        self.add_row("Extensions", Client=1, RoomName="101", Extension="101", Wakeup=0, Groups=0, Switch=0, Lamp=0,
                     CCT=6)
        self.queue(CALL, EX="101", DN="5551234", DT="20240701", TM="143000", DR=725, LN=2, QU=9)
        self.post_all()

        self.assertEqual(self.pms.bookings[0].request.fields[:-1], STATION + [
            ("ResNo", "11"), ("TAA", "9999"), ("TAN", "1001"), ("PBXDate", "20240701"), ("PBXTime", "14:30"),
            ("PBXDialedNumber", "5551XXX"), ("PBXExt", "101"), ("PBXCCT", "6"), ("PBXCallDuration", "00:12:05"),
            ("PBXLine", "2"), ("Amount", "3,90"), ("Quantity", "1"), ("Text", "5551XXX from 101"),
            ("AddText", "Far Day 00:12:05")])
        self.assertEqual(self.posted_items(), [("101", 11, "3,90", 1)])

    def test_a_duration_that_no_call_can_last_is_no_number_and_never_priced_as_a_long_call(self):
        self.program.configure({"PbxPosting/FirstPrecedence": 2, "PbxPosting/DefaultCharge": "0,50",
                                "PbxPosting/TemplateAdditionalText": "[$DU]"})
        self.activate()  # creates the tariff tables
        self.program.stop()
        self.add_row("CallCalculation.DistanceZones", DialledNumber="555", DistanceZone="Far", Threshold=10)
        self.add_row("CallCalculation.Pricings", Ref=50, LineNumber=0, DistanceZone="Far", TimeZone="", TimeUnits=60,
                     BaseCharge="0.10", BaseOnly=0)
        for rule, (units, charge) in enumerate([(3, "0.20"), (10, "0.15"), (0, "0.10")]):
            self.add_row("CallCalculation.Charges", PricingRef=50, Rule=rule, TimeUnits=units, Charge=charge)
        cases = [  # DR; what is booked; "PBXCallDuration" and $DU
            (725, "1,95", "00:12:05"),
            (86399, "144,75", "23:59:59"),
            ("-5", "0,50", None),  # read as it stands, 4294967291 s: 7158279,65
            (86400, "0,50", None),
            (4294967301, "0,50", None),
            ("725s", "0,50", None),
            ("n/a", "0,50", None),
        ]
        for duration, _, _ in cases:
            self.queue(CALL, 11, DN="5551234", DR=duration)
        self.post_all()

        self.assertEqual(self.booked("Amount", "PBXCallDuration", "AddText"),
                         [(amount, shown, f"[{shown or ''}]") for _, amount, shown in cases])
        self.assertEqual(self.interface_errors(), [])

    def test_a_call_whose_units_or_price_cannot_be_read_whole_is_refused_and_reported(self):
        cases = [  # the call; the failure text after its beginning
            (dict(QU=-3), "units '-3'"),
            (dict(QU=99999999999), "units '99999999999'"),
            (dict(QU=2147483648), "units '2147483648'"),
            (dict(QU="3x"), "units '3x'"),
            (dict(WP="1.234,56"), "price '1.234,56'"),
            (dict(WP="1e2"), "price '1e2'"),
            (dict(WP="90071992547409,93"), "price '90071992547409,93'"),
        ]
        for fields, _ in cases:
            self.queue(CALL, 11, RM="101", **fields)
        self.queue(CALL, 11, RM="101", QU=2147483647)
        self.post_all()

        reports = [f"PBX posting failed finally because its {what} cannot be read as a whole. "
                   + ";".join(f"{name}={value}" for name, value in {"RM": "101", **fields}.items())
                   for fields, what in cases]
        self.assertEqual((self.interface_errors(), self.failure_log(len(reports))), (reports, reports))
        self.assertEqual(self.booked("Quantity", "Amount"), [("2147483647", None)])
        self.assertEqual(self.posted_items(), [("101", 11, "0", 2147483647)])
        self.assertEqual(self.pending(CALL), [])

    def test_a_call_whose_tariff_does_not_read_whole_waits_and_is_reported(self):
        # Read as far as it goes, the base charge would be 1; with no price at all, the default charge would stand in.
        self.program.configure({"PbxPosting/FirstPrecedence": 2, "PbxPosting/DefaultCharge": "0,50"})
        self.activate()  # creates the tariff tables
        self.program.stop()
        self.add_row("CallCalculation.DistanceZones", DialledNumber="555", DistanceZone="Far", Threshold=0)
        self.add_row("CallCalculation.Pricings", Ref=50, LineNumber=0, DistanceZone="Far", TimeZone="", TimeUnits=60,
                     BaseCharge="1.234,56", BaseOnly=1)
        self.queue(CALL, 11, DN="5551234", DR=60)
        report = self.activate_and_see_the_call_wait()
        self.assertIn("is not priced, because the call tariff Far/", report)
        self.assertIn("has the charge '1.234,56', which cannot be read as an amount", report)

        self.program.query("UPDATE 'CallCalculation.Pricings' SET BaseCharge='1234,56' WHERE Ref=50")
        self.program.wait_for_empty_queue()
        self.assertEqual(self.booked("Amount"), [("1234,56",)])
        self.assertEqual(len(self.interface_errors()), 1)

    def activate_and_see_the_call_wait(self):
        """Activates, and returns the one interface error of a call that is tried again and again but never booked."""
        self.activate()
        self.pms.wait_for("InterfaceError")
        self.wait_for_retries()
        self.assertEqual((self.pms.bookings, len(self.pending(CALL))), ([], 1))
        [report] = self.interface_errors()
        return report

    def test_a_free_call_waits_and_is_reported_while_the_default_charge_does_not_read_whole(self):
        # Read as far as it goes, "1,000.00" would book 1,00.
        self.program.configure({"PbxPosting/FirstPrecedence": 2, "PbxPosting/DefaultCharge": "1,000.00"})
        self.queue(CALL, 11, DN="5551234", DR=60)
        report = self.activate_and_see_the_call_wait()
        self.assertIn("is not priced, because the default charge '1,000.00', which stands in for a call that costs "
                      "nothing, cannot be read as an amount", report)

        self.program.stop()
        self.program.configure({"PbxPosting/DefaultCharge": "1000,00"})
        self.activate()
        self.program.wait_for_empty_queue()
        self.assertEqual(self.booked("Amount"), [("1000,00",)])

    def test_a_line_with_a_sign_or_beyond_32_bits_is_no_line(self):
        self.program.configure({"PbxPosting/TemplateAdditionalText": "[$LN]"})
        cases = [  # LN; "PBXLine"; $LN
            (2, "2", "[2]"),
            (4294967295, "4294967295", "[4294967295]"),
            ("-5", None, "[0]"),  # read as it stands, line 4294967291
            (4294967298, None, "[0]"),
            ("2x", None, "[0]"),
        ]
        for line, _, _ in cases:
            self.queue(CALL, 11, RM="101", WP="2.00", LN=line)
        self.post_all()

        self.assertEqual(self.booked("PBXLine", "AddText"), [(sent, shown) for _, sent, shown in cases])

    def test_units_come_before_a_price_and_a_call_without_a_guest_is_posted_too(self):
        self.program.configure({"PbxPosting/GuestFactor": "1.5", "PbxPosting/AdminFactor": 2,
                                "PbxPosting/SuppressDigits": 5})
        self.queue(CALL, RM="101", QU=3, WP="1,20", DN="123", DT="2024070")
        self.queue(CALL, RM="101", DN="123")
        self.queue(CALL, RM="101", WP="2.00", TS=raw_time(datetime(2024, 7, 1)), DR=75)
        self.queue(CALL, RM="999", WP="2.00", DN="1", DT="20240702", DR="n/a")
        self.post_all()

        self.assertEqual(
            self.booked("ResNo", "Amount", "Quantity", "PBXDialedNumber", "PBXDate", "PBXExtDescr", "PBXCallDuration"),
            [("11", None, "3", "1XX", None, "R101", None),
             ("11", "3,00", "1", "unavailable", "20240701", "R101", "00:01:15"),
             ("0", "4,00", "1", "1", "20240702", "R999", None)])
        self.assertEqual(self.posted_items(), [("101", 11, "1,20", 3), ("101", 11, "3,00", 1)])
        self.assertEqual(self.program.count("pbx posting with no charges ref: 2 deleted"), 1)

    def test_calls_wait_for_a_taa_with_a_price(self):
        self.queue(CALL, 11, ID=4, QU=3)
        self.pms.refuse_next("PostCharge", 2005)
        self.activate()
        self.pms.wait_for("InterfaceError")
        self.wait_for_retries()
        self.assertEqual(self.pms.bookings, [])

        self.add_row("Mappings.Device", Device=4, TAA=45)
        self.program.wait_for_empty_queue()
        self.assertEqual(self.booked("TAA", "TAN"), [("45", "1001")])
        self.assertEqual(self.interface_errors(), [
            "The TAA 9999 assigned for a PBX posting with call ID: 4 needs a nonzero price. "
            "Please assign another TAA or assign a price for it" + BLOCKED.format("PBX posting")])

    def test_without_the_feature_calls_are_dropped(self):
        self.program.configure({"Features/CallFeature": 0})
        self.queue(CALL, 11, QU=3)
        self.post_all()
        self.assertEqual(self.pms.received("GetNewTAN"), [])
