"""From a till's file to the bills in the PMS."""
import collections

from peers.amounts import TWELVE_AMOUNTS, TWELVE_AMOUNTS_SUM
from peers.pms import PASSER_BY
from peers.till import document, expense, item, payment, receipt, root, tip, transfer
from system.exchange_harness import ExchangeTest, sale

CARD, ON_ACCOUNT, ON_THE_HOUSE = 2, 3, 4
FOOD, DRINKS, SERVICE = 1, 2, 99  # product groups


class ReceiptTest(ExchangeTest):
    maxDiff = None

    def setUp(self):
        super().setUp()
        for group, taa in {FOOD: 100, DRINKS: 200, SERVICE: 900}.items():
            self.map_product_group(group, taa)
        for kind, mop in {1: 10, CARD: 20, ON_ACCOUNT: 30}.items():
            self.add_row("Mappings.Payment", Payment=kind, SubPayment=0, FromOutlet=0, ToOutlet=0, VantorPayment=mop)
        self.add_row("Pos.Outlets", Client=1, Outlet=1, Description="Café")

    def post(self, *receipts):
        if not self.program.running:
            self.start()
        self.till.deliver(*receipts)
        self.settle()

    def bills(self):
        """By reservation, each line as "article: amount" or "paid with: amount"."""
        bills = collections.defaultdict(list)
        for booking in self.pms.bookings:
            what = f"paid {booking.request['MOP']}" if booking.is_payment else booking.request["TAA"]
            bills[booking.resno].append(f"{what}: {booking.amount}")
        return dict(bills)


class Bills(ReceiptTest):
    def test_a_split_bill_is_prorated_and_its_void_takes_it_back(self):
        lines = [item("10,00", "Fish & Chips"), item("10,00", "Käse &#9"), item("10.00", "Wine", DRINKS),
                 transfer("20,00", 11, "101"), payment("10,00")]
        self.program.configure({"PosPosting/TemplateChargesMainText": "$PT"})
        self.post(receipt(1, *lines))
        self.post(receipt(1, *lines, VD=1))
        self.assertEqual(self.bills(), {
            11: ["100: 6.67", "100: 6.67", "200: 6.66", "100: -6.67", "100: -6.67", "200: -6.66"],
            PASSER_BY: ["100: 3.33", "100: 3.33", "200: 3.34", "paid 10: -10.00",
                        "100: -3.33", "100: -3.33", "200: -3.34", "paid 10: 10.00"]})
        self.assertEqual([booking.request["Text"] for booking in self.pms.bill(11)[:3]],
                         ["Fish & Chips", "Käse &#9", "Wine"])
        self.assertEqual((self.interface_errors(), len(self.posted_items())), ([], 6))

    def test_each_group_becomes_a_package(self):
        self.post(receipt("A7", item("7,50", QU=3, AM="2,50"), item("1,00"), transfer("8,50", 11, "101")),
                  receipt("A8", item("4,00"), payment("3,00"), payment("1,00", CARD)))
        self.assertEqual([(line.request["Amount"], line.request["Quantity"]) for line in self.pms.bill(11)],
                         [("2,50", "3"), ("1,00", "1")])
        self.assertEqual(self.bills()[PASSER_BY], ["100: 4.00", "paid 10: -3.00", "paid 20: -1.00"])
        packages = {request["Receipt"]: request.body for request in self.pms.received("SummarizeToPackage")}
        for resno, invoice in (11, b"A7"), (PASSER_BY, b"A8"):
            number, = {booking.request["Receipt"] for booking in self.pms.bill(resno)}
            self.assertIn(b"Caf\xe9 lt. Beleg Nr.: " + invoice, packages.pop(number))
        self.assertEqual(packages, {})

    def test_what_each_level_books(self):
        lines = [item("16,00"), tip("3,00"), expense("1,00"), transfer("10,00", 11, "101"), payment("10,00", CARD)]
        expected = {
            1: {11: ["9999: 10.00"]},
            2: {11: ["100: 8.00", "900: 1.50", "900: 0.50"]},
            3: {11: ["100: 8.00", "900: 1.50", "900: 0.50"],
                PASSER_BY: ["100: 8.00", "paid 10: 1.50", "paid 10: 0.50", "paid 20: -10.00"]},
        }
        for level, bills in expected.items():
            with self.subTest(level=level):
                self.program.configure({"Features/PosPostings": level})
                self.pms.bookings.clear()
                self.post(receipt(level, *lines))
                self.program.stop()
                self.assertEqual(self.bills(), bills)

    def test_tips_and_expenses_each_follow_their_own_setting(self):
        self.program.configure({"PosPosting/GratuitiesAsTAAAlsoInPPL3": 0, "PosPosting/ExpensesAsTAAAlsoInPPL3": 3})
        self.post(receipt(1, tip("4,00"), expense("2,00"), transfer("3,00", 11, "101"), payment("3,00")))
        self.assertEqual(self.bills(), {11: ["paid 10: 2.00", "900: 1.00"],
                                        PASSER_BY: ["paid 10: 2.00", "900: 1.00", "paid 10: -3.00"]})

    def test_each_debitor_gets_a_bill_of_its_own(self):
        self.program.configure({"Features/PasserBy": 1, "PosPosting/AdjustAccountingAmount": 1})
        self.post(receipt(1, item("60,00"), item("40,00", group=DRINKS), payment("50,00", ON_ACCOUNT, PF=501),
                          payment("20,00"), payment("30,00", ON_ACCOUNT, PF=502)))
        bills = self.bills()
        self.assertEqual(bills.pop(PASSER_BY), ["100: 12.00", "200: 8.00", "paid 10: -20.00"])
        self.assertCountEqual(bills.values(), [["100: 30.00", "200: 20.00", "paid 30: -50.00"],
                                               ["100: 18.00", "200: 12.00", "paid 30: -30.00"]])
        self.assertCountEqual([request["ResNo"] for request in self.pms.received("kiv_PostingReservation_CO")],
                              map(str, bills))
        self.assertEqual(len(self.pms.received("AdjustAccountingAmount")), 3)

    def test_an_amount_moves_between_guests_and_from_a_guest_to_a_debitor(self):
        self.program.configure({"PosPosting/PaymentExchangeTAA": 555})
        self.post(receipt(1, transfer("50,00", 11, "101"), transfer("-50,00", 22, "202")))
        self.assertEqual(self.bills(), {11: ["555: 50.00"], 22: ["555: -50.00"]})

        self.pms.bookings.clear()
        self.post(receipt(2, item("50,00"), transfer("50,00", 11, "101"), payment("-50,00", ON_ACCOUNT, PF=501)))
        self.assertEqual(self.bills(), {11: ["100: 50.00"], PASSER_BY: ["100: -50.00", "paid 30: 50.00"]})

    def test_a_guest_is_found_by_the_mapped_room_when_the_reservation_is_gone(self):
        self.program.query('CREATE TABLE "Mappings.Room" (DeviceRoom TEXT, VantorRoom TEXT)')
        self.add_row("Mappings.Room", DeviceRoom="2", VantorRoom="202")
        self.post(receipt(1, item("5,00"), transfer("5,00", 33, "2")),
                  receipt(2, item("6,00"), transfer("6,00", 44, "404")))
        self.assertEqual(self.bills(), {22: ["100: 5.00"]})
        self.assertEqual(sum("no reservation was found to charge it" in text for text in self.interface_errors()), 1)

    def test_receipts_that_are_not_booked_as_they_stand(self):
        self.add_row("Pos.Payments", Payment=ON_THE_HOUSE, PaymentType=1)
        self.post(receipt(1, item("5,00"), transfer("4,00", 11, "101"), payment("1,00", ON_THE_HOUSE)),
                  receipt(2, item("5,00")),
                  receipt(3, item("10,00"), item("20,00"), transfer("27,00", 22, "202")))
        self.assertEqual(self.bills(), {22: ["100: 9.00", "100: 18.00"]})
        self.assertCountEqual(self.interface_errors(), [
            "A table was received with items but no payment that can be posted and hence not used. "
            "(TB 7, OL 1, IN 2, UN 3, TS 2024.07.01 - 19:30:00)",
            "An invoice mirror with discrepancy between payments total (27,00) and sum of invoice items (30,00) was "
            "taken over by prorating the items. Invoice: 3"])


    def test_amounts_of_fifteen_digits_balance_to_the_cent(self):
        self.post(receipt(1, *(item(amount) for amount in TWELVE_AMOUNTS), transfer(TWELVE_AMOUNTS_SUM, 11, "101")))
        self.assertEqual(self.bills(), {11: [f"100: {amount.replace(',', '.')}" for amount in TWELVE_AMOUNTS]})
        self.assertEqual(self.interface_errors(), [])


class BrokenFiles(ReceiptTest):
    def test_broken_receipts_are_reported_and_the_good_ones_booked(self):
        broken = root(sale(2)).replace("</AT>", "")
        homeless = receipt("H1", item("3"), payment("3"), outlet=0)
        self.program.configure({"Config/ReportXmlError": 1})
        self.start()
        content = self.till.deliver_bytes(document(root(sale(1)), broken, root(homeless), root(sale(4), sale(4))))
        self.assert_booked(1, 4, 4)

        no_outlet, repeated, corrupted = self.interface_errors()
        self.assertRegex(corrupted, r"^A postings file holds 1 part\(s\) that cannot be read and are not posted \(a broken "
                                    r"stretch, TB 7, IN 2\); the rest of it is posted\. Its bytes are kept in '.*/logs/"
                                    r"postings/postings\.\d{8}_\d{6}_1\.txt\.gz'\. Possibly")
        self.assertRegex(no_outlet, r"^A table was received without the needed outlet specification and hence not used\. "
                                    r"\(TB 7, OL 0, IN H1, UN 3, TS 2024\.07\.01 - 19:30:00\)$")
        self.assertIn("Posting possibly double assigned. (TB 7, OL 1, IN 4,", repeated)
        self.assertIn("<IN>H1</IN>", self.failure_log(1)[0])
        garbage, = self.program.directory.glob("logs/garbage.*.txt")
        comment, text, _ = garbage.read_bytes().decode().split("\r\n")
        table = broken[broken.index("<TH>"):].replace("</TBS></vantor>", "")  # only the broken table is garbage
        self.assertEqual((comment[:15], text), ("<!-- XML Error ", table))
        self.assertEqual(self.backups("postings", 1), [content])


    def test_a_table_that_cannot_be_booked_as_it_reads_is_reported_whole_and_the_others_booked(self):
        def unread(what):
            return f"whose {what} cannot be read as a whole"

        cases = [  # the receipt; why it is not used
            (receipt("N1", item("5,00"), transfer("5,00", 4294967307, "202")), unread("PH RN '4294967307'")),
            (receipt("N2", item("5,00", group=4294967298), payment("5,00")), unread("AT PG '4294967298'")),
            (receipt("N3", item("5,00"), payment("5,00"), outlet=4294967297), unread("TH OL '4294967297'")),
            (receipt("N4", item("1.234,56"), payment("1.234,56")), unread("AT TA '1.234,56'")),
            (receipt("N5", item("5,00"), payment("1e2")), unread("PH TA '1e2'")),
            (receipt("N6", item("90071992547409,93"), payment("90071992547409,93")),
             unread("AT TA '90071992547409,93'")),
            (receipt("N7", item("10,00", QU=4294967297, AM="10,00"), transfer("10,00", 11, "101")),
             "whose AT QU '4294967297' is beyond any quantity"),
            (receipt("N8", item("60,00")), "with items but no payment that can be posted"),
            (receipt("N9", item("60,00"), payment("60,00", kind=0)), "with items but no payment that can be posted"),
            (receipt("N10", item("60,00"), transfer("60,00", 0, "")), "with items but no payment that can be posted"),
            (receipt("N11", item("5,00", group=""), transfer("5,00", 11, "101")),
             "with payments but no item that can be posted"),
            (receipt("N12", item("5,00", group=0), payment("5,00")), "with payments but no item that can be posted"),
        ]
        # Sent in units, the PMS would book 7,00: the line goes as 10,00 once, and is recorded as the receipt has it.
        booked = receipt("B1", item("10,00", QU=7, AM="1,00"), transfer("10,00", 11, "101"))
        self.post(*(table for table, _ in cases), booked)

        self.assertEqual(self.bills(), {11: ["100: 10.00"]})
        self.assertEqual([(line.request["Amount"], line.request["Quantity"]) for line in self.pms.bill(11)],
                         [("10,00", "1")])
        self.assertEqual(self.posted_items(), [("101", 11, "10,00", 7)])
        numbers = [f"N{n}" for n in range(1, len(cases) + 1)]
        self.assertCountEqual(self.interface_errors(), [
            f"A table was received {why} and hence not used. "
            f"(TB 7, OL {0 if number == 'N3' else 1}, IN {number}, UN 3, TS 2024.07.01 - 19:30:00)"
            for number, (_, why) in zip(numbers, cases)])
        for number, (_, why), line in zip(numbers, cases, self.failure_log(len(cases))):
            self.assertTrue(line.startswith(f"A table was received {why} and hence not used. <TH>"), line)
            self.assertIn(f"<IN>{number}</IN>", line)


class Crowds(ReceiptTest):
    def check_crowd(self):
        """Each receipt's lines are booked once and in order."""
        numbers = range(1, 61)
        self.start()
        for first in numbers[::20]:
            self.till.deliver(*(receipt(n, item(f"{n},01"), item(f"{n},02"), payment(f"{2 * n},03"))
                                for n in range(first, first + 20)))
        self.settle()

        groups = collections.defaultdict(list)
        for booking in self.pms.bookings:
            groups[booking.request["Receipt"]].append(booking.request["Amount"])
        self.assertCountEqual(groups.values(), [[f"{n},01", f"{n},02", f"-{2 * n},03"] for n in numbers])
        self.assertCountEqual([request["Receipt"] for request in self.pms.received("SummarizeToPackage")], groups)

    def test_without_the_balancer_one_automate_books_all(self):
        self.check_crowd()
        self.assertEqual(self.program.count("automate: 33.2 "), 0)

    def test_with_the_balancer_several_do(self):
        self.program.configure({"LoadBalancer/Enabled": 1, "LoadBalancer/PosPostings": 10})
        self.check_crowd()
        self.assertGreater(self.program.count("automate: 33.2 "), 0)
