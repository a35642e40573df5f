"""What the tills have sold, and the verdict on what became of it.

A receipt has one *posting* for each item on each bill that pays for it, and one for its cash. Each must be booked once,
or be reported to the PMS as failed. A report counts only where there was a reason to fail.

A report that names no posting tells of a trouble that keeps receipts waiting. It counts only where the soak gave the
program the trouble: in the round in which the PMS heard of it, a mishap must have been done that can cause it.
"""
import collections
import dataclasses
import itertools
import re
import threading
from decimal import Decimal

from peers.pms import PASSER_BY

CENT = Decimal("0.01")
PAYMENT = 0  # in place of an item's number

Posting = collections.namedtuple("Posting", "invoice bill item")
Report = collections.namedtuple("Report", "text mishaps")  # the names of the mishaps done in its round

# The reports that name no posting, by kind: a pattern of their text, and the mishaps (by the beginning of their names)
# that give one a reason. The first kind whose pattern is found takes the report.
Kind = collections.namedtuple("Kind", "name pattern causes")
KINDS = [
    Kind("the PMS gives no usable answer", re.compile(r"gives? no usable answer"), ("pms_",)),
    # Its last failure may be the local copy, which a full disk keeps from being stored.
    Kind("a pick-up keeps failing", re.compile(r"postings file .* cannot be fetched"), ("connector_", "full_disk")),
    # After a kill the copy that was stored may be read again before its file is gone.
    Kind("a repeated copy is set aside", re.compile(r"set aside|replay|same bytes|posted before", re.IGNORECASE),
         ("connector_", "kill", "stop")),
    Kind("a postings file is corrupted or cut",
         re.compile(r"corrupt|\bcut\b|that cannot be read and are not posted", re.IGNORECASE),
         ("connector_", "full_disk")),
    Kind("a delete answered but not done", re.compile(r"with OK, but the file stays"), ("connector_",)),
    Kind("a delete that fails file after file", re.compile(r"cannot delete .*, file after file"), ("connector_",)),
    Kind("the exchange folder is not watched", re.compile(r"cannot watch the exchange folder"), ("connector_",)),
    # In WAL mode even a read may have to write: to the shared-memory file, or a recovery after a kill.
    # A text that "cannot be read as" a whole number, an amount or a connector's number is no failed read; nothing in
    # the soak sends one.
    Kind("a table cannot be read", re.compile(r"(?:cannot|could not) be read(?! as )|unreadable", re.IGNORECASE),
         ("full_disk",)),
    Kind("a writer of INHOUSE.DAT or ALIVE.TXT keeps failing", re.compile(r"INHOUSE\.DAT|ALIVE\.TXT", re.IGNORECASE),
         ("connector_", "full_disk")),
]


@dataclasses.dataclass
class Receipt:
    invoice: int
    items: list  # amounts. They are numbered from 1, and the number travels as the product group.
    payments: dict  # amounts by reservation; PASSER_BY is cash
    room: str
    void: bool
    turned_down: bool = False  # the till was told that the guest has left
    repeated: bool = False  # the till had to send it more than once

    def postings(self, bill):
        first = PAYMENT if bill == PASSER_BY else 1
        return [Posting(self.invoice, bill, item) for item in range(first, len(self.items) + 1)]


def described(text):
    """The posting and the amount that a request's "KIVInfo" or a report speaks of; None when it names none."""
    fields = dict(re.findall(r"\b([A-Z]{2})=([^;]*)", text))
    if "IN" not in fields:
        return None
    posting = Posting(int(fields["IN"]), int(fields.get("RN", PASSER_BY)), int(fields.get("PG", PAYMENT)))
    return posting, Decimal(fields["WP"].replace(",", "."))


class Ledger:
    def __init__(self):
        self.receipts = []
        self.departed = set()  # reservations
        self.refused = set()  # postings that the PMS will not take
        self._invoices = itertools.count(1)
        self._lock = threading.Lock()

    def sell(self, random, guest):
        """A new receipt that is charged to the guest, paid in cash, or both."""
        items = [random.randint(100, 20000) * CENT for _ in range(random.randint(1, 3))]
        total = sum(items)
        charged = random.choice([0, total, total, (total * random.randint(20, 80) / 100).quantize(CENT)])
        payments = {bill: amount for bill, amount in ((guest.resno, charged), (PASSER_BY, total - charged)) if amount}
        with self._lock:
            self.receipts.append(Receipt(next(self._invoices), items, payments, guest.room, random.random() < 0.1))
            return self.receipts[-1]

    def audit(self, bookings, reports):
        return Audit(self, bookings, reports)


class Audit:
    """`missing` lists the postings that have not arrived, `faults` whatever no waiting can mend. `reports` counts the
    reports that name no posting, by kind."""

    def __init__(self, ledger, bookings, reports):
        self.missing = []
        self.faults = []
        self.counts = collections.Counter()
        self.reports = collections.Counter()
        self._ledger = ledger
        self._booked = collections.defaultdict(list)
        self._failed = {}
        self._misdirected = set()

        for booking in bookings:
            self._booked[described(booking.request["KIVInfo"])[0]].append(booking)
        for report in reports:
            self._take_report(report)
        for receipt in ledger.receipts:
            self._check_receipt(receipt)
        self.faults += [f"{posting} was never sold" for posting in (*self._booked, *self._failed)]

    def _take_report(self, report):
        text, subject = report.text, described(report.text)
        speaks_of_a_posting = subject or "failed finally" in text or "wrong guest" in text
        kind = None if speaks_of_a_posting else next((kind for kind in KINDS if kind.pattern.search(text)), None)
        if subject and "failed finally" in text:
            self._failed[subject[0]] = subject[1]
        elif subject and "wrong guest" in text:
            self._misdirected.add(subject[0])
        elif not kind:
            self.faults.append(f"unexpected report: {text}")
        elif not any(mishap.startswith(kind.causes) for mishap in report.mishaps):
            self.faults.append(f"{kind.name}, in a round without a reason for it: {text}")
        else:
            self.reports[kind.name] += 1

    def _check_receipt(self, receipt):
        postings = [posting for bill in receipt.payments for posting in receipt.postings(bill)]
        if receipt.turned_down:
            self.counts["receipts turned down at the till"] += 1
            if self._ledger.departed.isdisjoint(receipt.payments):
                self.faults.append(f"turned down though the guest is in house: {receipt}")
            # An earlier try may have been stored without the till hearing of it. Then all of it counts.
            if not receipt.repeated or not any(each in self._booked or each in self._failed for each in postings):
                return
        self.counts["receipts"] += 1
        for bill in receipt.payments:
            amounts = {posting.item: self._settle(posting) for posting in receipt.postings(bill)}
            if None not in amounts.values():
                self._check_amounts(receipt, bill, amounts)

    def _settle(self, posting):
        """The amount that was booked or reported for it, if any."""
        bookings, reported = self._booked.pop(posting, []), self._failed.pop(posting, None)
        has_left = posting.bill in self._ledger.departed
        if len(bookings) > 1:
            self.faults.append(f"{posting} is booked {len(bookings)} times")
        if reported is not None and not has_left and posting not in self._ledger.refused:
            self.faults.append(f"{posting} is reported as failed for no reason")

        if not bookings:
            if reported is None:
                self.missing.append(posting)
            self.counts["postings reported"] += 1
            return reported

        if bookings[0].resno != posting.bill:
            self.counts["postings on the room's next guest"] += 1
            if not has_left:
                self.faults.append(f"{posting} is on the bill of {bookings[0].resno}")
            elif reported is None and posting not in self._misdirected:
                self.missing.append(posting)  # its report
        self.counts["postings booked" if reported is None else "postings booked, and reported after a lost reply"] += 1
        return bookings[0].amount

    def _check_amounts(self, receipt, bill, amounts):
        paid = -receipt.payments[bill] if receipt.void else receipt.payments[bill]
        shares = [amounts[number] for number in range(1, len(receipt.items) + 1)]
        exact = [item * paid / sum(receipt.items) for item in receipt.items]
        # Each share is rounded to the cent, and the last one takes up the others' differences.
        fair = all(abs(share - wanted) <= CENT / 2 for share, wanted in zip(shares[:-1], exact))
        if not fair or sum(shares) != paid or amounts.get(PAYMENT, -paid) != -paid:
            self.faults.append(f"bill {bill} has {amounts} for {receipt}")
