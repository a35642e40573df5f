"""A short soak, and proof that its audit can fail."""
import tempfile
import unittest
from decimal import Decimal
from pathlib import Path

from peers.pms import PASSER_BY, Booking
from soak.hotel import Hotel
from soak.ledger import Ledger, Receipt, Report
from soak.run import Soak


class ShortSoak(unittest.TestCase):
    def test_a_round_in_each_mode(self):
        directory = Path(self.enterContext(tempfile.TemporaryDirectory())) / "program"
        hotel = self.enterContext(Hotel(directory, seed=1))
        soak = Soak(hotel)
        try:
            soak.run(kills=1)
        except AssertionError:
            print(hotel.program.tail())
            raise
        self.assertGreater(soak.figures()["postings booked"], 0)


class Auditing(unittest.TestCase):
    """Items of 10 and 20 are paid half by reservation 7 and half in cash."""

    def audit(self, charges, reports=(), departed=()):
        def booking(resno, amount, description):
            return Booking(0, resno, Decimal(amount), {"KIVInfo": f"IN=1;WP={amount};{description}"})

        ledger = Ledger()
        ledger.receipts.append(Receipt(1, [10, 20], {7: Decimal(15), PASSER_BY: Decimal(15)}, "101", void=False))
        ledger.departed.update(departed)
        cash = [booking(PASSER_BY, *line) for line in (("5", "PG=1"), ("10", "PG=2"), ("-15", "PM=1"))]
        audit = ledger.audit(cash + [booking(resno, amount, f"RN=7;PG={item}") for resno, item, amount in charges],
                             [Report(text, frozenset(mishaps)) for text, *mishaps in reports])
        return "wrong" if audit.faults else "missing" if audit.missing else "right"

    def test_the_verdicts(self):
        first, second = (7, 1, "5"), (7, 2, "10")
        failed = [("posting failed finally. RN=7;IN=1;PG=2;WP=10,00",)]
        no_answer = "The PMS gives no usable answer to 'RoomOccupation' (ref: 3): the connection ended."
        not_fetched = "The postings file of device 'files' cannot be fetched, the copies arrive corrupted."
        everything = ("kill", "full_disk", "pms_drops", "connector_refuses")
        for case, verdict, *facts in [
                ("all booked", "right", [first, second]),
                ("lost", "missing", [first]),
                ("doubled", "wrong", [first, second, second]),
                ("a cent short", "wrong", [first, (7, 2, "9.99")]),
                ("a cent moved", "wrong", [(7, 1, "5.01"), (7, 2, "9.99")]),
                ("never sold", "wrong", [first, second, (7, 3, "1")]),
                ("on another bill", "wrong", [first, (8, 2, "10")]),
                ("silently on the next guest's bill", "missing", [first, (8, 2, "10")], [], [7]),
                ("given up for no reason", "wrong", [first], failed),
                ("given up after the check-out", "right", [first], failed, [7]),
                ("no usable answer after a PMS mishap", "right", [first, second], [(no_answer, "kill", "pms_stalls")]),
                ("no usable answer with no PMS mishap", "wrong", [first, second],
                 [(no_answer, "kill", "connector_drops")]),
                ("a pick-up failing after a full disk", "right", [first, second], [(not_fetched, "full_disk")]),
                ("a pick-up failing with no mishap at all", "wrong", [first, second], [(not_fetched,)]),
                ("a report of no known kind", "wrong", [first, second], [("Something is odd.", *everything)]),
                ("an amount that cannot be read, as if it were a table", "wrong", [first, second],
                 [("A PBX posting (ref: 3) is not priced, because the charge '1,2,3' cannot be read as an amount.",
                   *everything)]),
                ("a table that cannot be read after a full disk", "right", [first, second],
                 [("The key cards could not be read, so INHOUSE.DAT stays as it is.", "full_disk")]),
                ("a posting named, but neither failed nor misdirected", "wrong", [first, second],
                 [(f"{no_answer} RN=7;IN=1;PG=2;WP=10,00", *everything)])]:
            with self.subTest(case):
                self.assertEqual(self.audit(*facts), verdict)
