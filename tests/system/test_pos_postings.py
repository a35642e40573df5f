"""How the lines of a receipt are booked, and what follows them."""
from datetime import datetime

from peers.pms import PASSER_BY, Fault
from system.harness import raw_time, wait_until
from system.posting_harness import ADJUSTMENT, BLOCKED, CHECK_OUT, GUEST, POS, PostingTest


class PosRequests(PostingTest):
    def test_a_charge_and_a_payment_carry_their_fields_in_order(self):
        self.program.configure({"PosPosting/TemplateChargesMainText": "$PT", "PosPosting/ShiftsWithIntervals": 1})
        self.add_row("Pos.Outlets", Client=7, Outlet=3, Description="Café")
        self.add_row("Pos.Shifts", Shift=2, FromTime=1200, ToTime=1400)
        self.add_row("Pos.Payments", Payment=5, PaymentType=4)
        self.add_row("Mappings.Payment", Payment=5, SubPayment=2, FromOutlet=0, ToOutlet=0, VantorPayment=52)
        self.add_row("Mappings.CashRegister", Client=1, FromOriginal=3, ToOriginal=3, CashRegister=33)
        self.map_product_group(4, 41, shift=1)
        self.map_product_group(4, 42, shift=2)
        self.queue(POS, OL=3, IN=17, PR=9, PG=4, TA=1, PT="Fish & Chips für 4", AM="2,50", QU=4, WP="10,00", PI=0,
                   TS=raw_time(datetime(2024, 7, 1, 12, 30)))
        self.queue(POS, OL=3, IN=17, PR=9, WP="-10,00", PM=5, SP=2, VR=8, PI=6)
        self.post_all()

        start = [("LornHotel", "7"), ("KIVIdent", "11"), ("ExtRegister", "3")]
        charge, payment = (booking.request for booking in self.pms.bookings)
        self.assertEqual(charge.fields, start + [
            ("TAA", "42"), ("TAN", "1002"), ("ResNo", "-1"), ("Amount", "2,50"), ("Quantity", "4"), ("Invoice", "0"),
            ("Receipt", "1001"), ("Text", "Fish & Chips für 4"), ("AddText", "IN 17, PG 4"),
            ("KIVInfo", "OL=3;IN=17;PR=9;PG=4;TA=1;PT=Fish & Chips für 4;AM=2,50;QU=4;WP=10,00;PI=0;"
                        "TS=2024-07-01T12:30:00")])
        self.assertEqual(payment.fields, start + [
            ("Register", "33"), ("MOP", "52"), ("Quantity", "1"), ("TAN", "1003"), ("ResNo", "-1"),
            ("VoucherLeistRef", "8"), ("Amount", "-10,00"), ("Receipt", "1001"), ("AddText", "IN 17, PM 5"),
            ("ARText", "Café lt. Beleg Nr.: 17"), ("KIVInfo", "OL=3;IN=17;PR=9;WP=-10,00;PM=5;SP=2;VR=8;PI=6")])
        self.assertEqual(self.posted_items(), [])

    def test_what_a_line_is_booked_as(self):
        self.program.configure({
            "PosPosting/GratuitiesProductGroup": 90, "PosPosting/GratuitiesExcludeFromPackage": 1,
            "PosPosting/ExpensesProductGroup": 91, "PosPosting/ExpensesAsTAAAlsoInPPL3": 1,
            "PosPosting/PaymentExchangeTAA": 70, "PosPosting/PosCashPayment": 6, "PosPosting/LocalAmount": 1})
        self.map_product_group(90, 900)
        self.map_product_group(91, 910)
        self.add_row("Mappings.Payment", Payment=6, SubPayment=0, FromOutlet=0, ToOutlet=0, VantorPayment=60)
        names = "TAA", "MOP", "Register", "Amount", "AmountLocal", "Quantity", "Receipt", "ARText"
        cases = [
            (GUEST, dict(GT=1), ("900", None, "99", "10,00", None, "1", None, None)),
            (POS, dict(GT=1), (None, "60", "99", None, "10,00", "1", "5", None)),
            (POS, dict(XP=1), ("910", None, None, "10,00", None, "1", "5", None)),
            (POS, dict(TA=44, AM="2,50", QU=3), ("44", None, None, "10,00", None, "1", "5", None)),
            (POS, dict(PX=1), ("70", None, None, "10,00", None, "1", "5", None)),
            (POS, dict(PG=1, AM="-2,50", QU=4), ("9999", None, None, "10,00", None, "1", "5", None)),
        ]
        for tan, (posting, command, _) in enumerate(cases, 1):
            self.queue(posting, 11 if posting == GUEST else 0, WP="10,00", GR=5, TN=tan, **command)
        self.post_all()
        self.assertEqual([row[1:] for row in sorted(self.booked("TAN", *names))], [case[2] for case in cases])

    def test_below_level_three_the_level_decides_about_gratuities(self):
        for level, function in (2, "PostCharge"), (1, "PostPayment"):
            self.program.configure({"Features/PosPostings": level})
            self.queue(POS, GT=1, WP=level)
            self.post_all()
            self.program.stop()
            request = self.pms.bookings[-1].request
            self.assertEqual((request.function, "Register" in request), (function, level == 1))


class Groups(PostingTest):
    def test_the_transfers_of_one_group_reach_their_own_guests(self):
        self.queue(GUEST, 11, PR=1, PX=1, WP="50,00")
        self.queue(GUEST, 22, PR=1, PX=1, WP="-50,00")
        self.post_all()
        self.assertEqual(self.booked("ResNo", "Amount", "Receipt"), [("11", "50,00", "1001"), ("22", "-50,00", "1001")])

    def test_numbers_beyond_31_bits_keep_their_value(self):
        guest, group = 4000000001, 4000000002
        self.pms.add_guest(guest, "303")
        self.queue(GUEST, guest, PR=1, GR=group, PG=1, WP="1")
        self.queue(GUEST, RM="303", PR=1, PG=1, WP="2")
        self.post_all()
        self.assertEqual(self.booked("ResNo", "Receipt"), [(str(guest), str(group))] * 2)
        self.assertEqual(len(self.pms.received("SummarizeToPackage", Receipt=group)), 1)
        self.assertEqual((self.posted_items(), self.interface_errors()), ([("303", guest, "2", 1)], []))

    def test_a_debitor_gets_one_reservation_and_each_follow_up_once(self):
        self.program.configure({"Features/PasserBy": 1, "PosPosting/AdjustAccountingAmount": 1,
                                "PosPosting/TemplateNonTransferPackageText": "Geschäft $IN"})
        for line in dict(PG=1, WP="4,00"), dict(PG=2, WP="6,00"), dict(PM=1, WP="-10,00"), dict(PG=3, WP="0,00"):
            self.queue(POS, PF=77, IN=17, PR=9, **line)
        self.pms.refuse_next("SummarizeToPackage", 5)  # not asked again
        self.post_all()

        def fields(function):
            return [request.fields for request in self.pms.received(function)]

        self.assertEqual(fields("kiv_PostingReservation_Create"), [[("LornHotel", "1"), ("ProfileNo", "77")]])
        self.assertEqual(self.booked("ResNo", "Receipt"), [("900001", "1001")] * 3)
        self.assertEqual(fields("kiv_PostingReservation_CO"), [[("ResNo", "900001")]])
        self.assertEqual(fields("AdjustAccountingAmount"), [[("Receipt", "1001")]])
        self.assertEqual(fields("SummarizeToPackage"), [[("Receipt", "1001"), ("Text", "Geschäft 17")]])
        self.assertIn(b"Gesch\xe4ft", self.pms.received("SummarizeToPackage")[0].body)
        self.assertEqual(self.program.count("POS posting with zero charge ref: 4 deleted"), 1)

    def test_a_debitor_whose_reservation_is_refused(self):
        self.program.configure({"Features/PasserBy": 1})
        self.queue(POS, PF=77, PR=1, PG=1, WP="1")
        self.queue(POS, PF=78, PR=2, PG=1, WP="2")
        self.pms.refuse_next("PostCharge", 2000, times=2)
        self.pms.before_next("kiv_PostingReservation_Create", lambda: None, times=2)
        self.pms.refuse_next("kiv_PostingReservation_Create", 9)
        self.post_all()

        self.assertEqual([(request["Amount"], int(request["ResNo"])) for request in self.pms.received("PostCharge")],
                         [("1", 900001), ("1", 900002), ("2", PASSER_BY)])
        self.assertEqual(self.interface_errors(), ["Posting failed finally with errorcode: 2000 - refused. PF=77;PR=1;PG=1;WP=1"])
        self.assertEqual(len(self.pms.received("SummarizeToPackage")), 1)

    def test_a_next_posting_that_cannot_be_read_leaves_the_passer_by_bill_open(self):
        self.program.configure({"Features/PasserBy": 1})
        self.queue(POS, PF=77, PR=9, PG=1, WP="4,00")
        self.queue(POS, PF=77, PR=9, PM=1, WP="-4,00")
        # While the charge is booked, the payment behind it stops reading, but the queue can still be written.
        self.pms.before_next("PostCharge", lambda: self.program.query(
            "ALTER TABLE Messages ADD COLUMN Probe AS (iif(Ref=2, abs(-9223372036854775808), 0))"))
        self.activate()
        closing = lambda: self.pending(CHECK_OUT) + self.pms.received("kiv_PostingReservation_CO")
        wait_until(lambda: self.program.count("ref: 1 could not be stored") or closing(), "the charge's end")
        self.assertEqual(closing(), [], "the bill is not closed meanwhile")
        self.program.query("ALTER TABLE Messages DROP COLUMN Probe")
        self.program.wait_for_empty_queue()

        self.assertEqual(len(self.pms.received("kiv_PostingReservation_Create")), 1)
        self.assertEqual(self.booked("ResNo"), [("900001",)] * 2)
        self.assertEqual(len(self.pms.received("kiv_PostingReservation_CO")), 1)

    def test_follow_ups_that_were_switched_off_are_dropped(self):
        self.queue(CHECK_OUT, 900001)
        self.queue(ADJUSTMENT, PR=5)
        self.post_all()
        self.assertEqual(self.pms.received("kiv_PostingReservation_CO") + self.pms.received("AdjustAccountingAmount"),
                         [])


class MissingTargets(PostingTest):
    def test_a_missing_taa_is_reported_once_and_posted_after_the_correction(self):
        self.map_product_group(4, 40)
        self.queue(POS, OL=3, SF=2, PG=4, TX=1, WP="5")
        self.pms.refuse_next("PostCharge", 2003)
        self.activate()
        self.pms.wait_for("InterfaceError")
        self.wait_for_retries()
        self.assertEqual(len(self.pms.received("PostCharge")), 1)

        self.program.query('UPDATE "Mappings.ProductGroup" SET TAA=41 WHERE TAA=40')
        self.program.wait_for_empty_queue()
        self.assertEqual([(request["TAA"], request["TAN"]) for request in self.pms.received("PostCharge")],
                         [("40", "1002"), ("41", "1002")])
        self.assertEqual(self.interface_errors(), [
            "The TAA 40 assigned for a POS posting with PG 4, TX 1, OL 3, SF 2 does not exist. "
            "Please assign another TAA or create it" + BLOCKED.format("POS posting")])

    def test_a_block_holds_up_target_zero_too_until_it_is_released(self):
        self.queue(POS, TA=40, WP="1", GR=1, TN=2)
        self.queue(GUEST, 11, PX=1, WP="2")
        self.pms.refuse_next("PostCharge", 2003)
        self.pms.hold("GetNewTAN")  # keeps the second posting back until the first was refused
        self.activate()
        self.pms.wait_for("InterfaceError")
        self.pms.resume("GetNewTAN")
        self.pms.wait_for("GetNewTAN", count=2)
        self.wait_for_retries(4)
        self.assertEqual(self.pms.bookings, [])

        self.console().run("clear taa")
        self.program.wait_for_empty_queue()
        self.assertCountEqual(self.booked("TAA", "TAN"), [("40", "2"), ("0", "1002")])

    def test_a_payment_mapped_to_nothing_at_its_outlet_waits_without_being_sent(self):
        self.add_row("Mappings.Payment", Payment=8, SubPayment=1, FromOutlet=10, ToOutlet=20, VantorPayment=0)
        self.queue(POS, OL=15, PM=8, SP=1, WP="5")
        self.activate()
        self.pms.wait_for("InterfaceError")
        self.wait_for_retries()
        self.assertEqual(self.pms.received("PostPayment"), [])
        self.assertEqual(self.interface_errors(), [
            "The Payment 0 assigned for a POS posting with PM 8, SP 1 does not exist."
            "Please assign another TAA or create it" + BLOCKED.format("POS posting")])

        self.program.query('UPDATE "Mappings.Payment" SET VantorPayment=81 WHERE Payment=8')
        self.program.wait_for_empty_queue()
        self.assertEqual(self.booked("MOP"), [("81",)])

    def test_a_mapping_that_cannot_be_read_holds_the_posting_with_one_report_until_it_reads(self):
        # Taken for no mapping, the read would book the payment on the catch-all payment 999 and register 99.
        self.add_row("Mappings.Payment", Payment=8, SubPayment=0, FromOutlet=0, ToOutlet=0, VantorPayment=81)
        self.add_row("Mappings.CashRegister", Client=1, FromOriginal=3, ToOriginal=3, CashRegister=33)
        self.queue(POS, OL=3, PM=8, WP="5")
        self.pms.hold("GetNewTAN")  # the mappings are read once the TAN is there
        self.activate()
        self.pms.wait_for("GetNewTAN")
        for table in "Mappings.Payment", "Mappings.CashRegister":
            self.program.query(f"ALTER TABLE '{table}' RENAME TO 'Kept {table}'")
            self.program.query(
                f"CREATE VIEW '{table}' AS SELECT * FROM 'Kept {table}' WHERE abs(-9223372036854775808)")
        self.pms.resume("GetNewTAN")
        self.pms.wait_for("InterfaceError")
        self.assertEqual(self.pms.received("PostPayment"), [])

        for table in "Mappings.Payment", "Mappings.CashRegister":
            self.program.query(f"DROP VIEW '{table}'")
            self.program.query(f"ALTER TABLE 'Kept {table}' RENAME TO '{table}'")
        self.program.wait_for_empty_queue()
        self.assertEqual(self.booked("MOP", "Register"), [("81", "33")])
        errors = self.interface_errors()
        self.assertEqual(len(errors), 1)
        self.assertIn("waits: the cash register mappings could not be read", errors[0])

    def test_what_the_pms_lacks_is_named_and_the_posting_stays(self):
        taa = "Please assign another TAA or create it"
        cases = [
            (GUEST, dict(XP=1, OL=3), 2003,
             f"The TAA 9999 assigned for an expenses POS guest posting with OL 3, SF 0 does not exist. {taa}"),
            (POS, dict(TA=8), 2003, f"The TAA 8 assigned for a direct TAA POS posting, SF 0 does not exist. {taa}"),
            (POS, dict(PX=1), 2003,
             f"The TAA 0 assigned for a payment exchange POS posting, SF 0 does not exist. {taa}"),
            (POS, dict(PM=5, SP=2), 2004,
             f"The Payment 999 assigned for a POS posting with PM 5, SP 2 does not exist.{taa}"),
            (POS, dict(GT=1), 2004, f"The Payment 999 assigned for a gratuities POS posting does not exist.{taa}"),
            (POS, dict(PM=5, OL=3), 2008, "The Cash Register 99 assigned for a POS posting with OL 3 does not exist. "
                                          "Please assign another Cash Register or create it"),
            (POS, dict(PG=1), 2006, "No passerby bill could be created for a POS posting. "
                                    "Please correct the vantor Kontor setting [Rechnung]Passantenkonto"),
        ]
        for posting, command, code, text in cases:
            with self.subTest(text):
                def refuse(_, code=code):
                    raise Fault(code)

                self.pms.handlers.update(PostCharge=refuse, PostPayment=refuse)
                self.pms.requests.clear()
                self.queue(posting, 11 if posting == GUEST else 0, WP="5", **command)
                self.activate()
                self.pms.wait_for("InterfaceError")
                self.wait_for_retries()
                self.program.stop()

                name = "POS guest posting" if posting == GUEST else "POS posting"
                self.assertEqual(self.interface_errors(), [text + BLOCKED.format(name)])
                asked = len(self.pms.received("PostCharge") + self.pms.received("PostPayment"))
                self.assertEqual(asked == 1, code != 2006)
                self.assertEqual(len(self.pending(posting)), 1)
                self.program.query("DELETE FROM Messages")
