"""Those who work with the program. Each runs on a thread of its own, and finishes what it has begun."""
import contextlib
import threading

from peers import till
from peers.http_till import HttpTill, body
from peers.pms import PASSER_BY, Fault, element
from soak.hotel import CUT_OFF, ROOMS

GUEST_HAS_LEFT = 1017
SEARCH_FAILED = 1029

# Between them they raise every kind of reload: options, posting settings, login, database and restart.
SETTINGS = {
    "Config-MovesAllowed": [False, True],
    "PosPosting-TemplateChargesAdditionalText": ["$PT", "IN $IN"],
    "PosPosting-LocalAmount": [False, True],
    "ComServer-Timeout": [5, 10],
    "Debug-SQLInhouseCache": [False, True],
    "Debug-SQLJournalMode": [1, 2, 5, 5],
    "System-FileLogging": [False, True],
    "LoadBalancer-Enabled": [False, True],
    "Communicator-Timeout": [5, 10],
}
COMMANDS = [["restart kiv"], ["stop kiv", "start kiv"], ["stop kiv sql", "start kiv"], ["stop ksh", "start ksh"],
            ["restart dev 1"], ["syncstatus"], ["csa"], ["backup sql"], ["cd /sql", "refresh"], ["check"],
            ["cd /sql", "import"]]
# It changes nothing, but the queues are read again from the table around it, while automates hold messages.
IMPORT = "UPDATE Messages SET Flags=Flags;\r"


class Shift:
    """One round's work."""

    def __init__(self, hotel, number):
        self.hotel = hotel
        self.number = number
        self.over = threading.Event()  # nothing new is begun
        self.abandoned = threading.Event()  # the run has failed, and nothing is finished either

    def _turns(self, random, pause):
        while not self.over.wait(random.uniform(0, 2 * pause)):
            yield

    def insist(self, attempt):
        """The result of the first attempt that gets through."""
        while not self.abandoned.is_set():
            with contextlib.suppress(*CUT_OFF, Fault):
                return attempt()
            self.abandoned.wait(0.05)
        raise TimeoutError

    def _sell(self, random):
        return self.hotel.ledger.sell(random, random.choice(list(self.hotel.guests.values())))

    def write_files(self):
        random, connector = self.hotel.random("file till", self.number), self.hotel.connector
        for _ in self._turns(random, 0.1):
            if connector.read(till.FILE_NAME) is None:
                till.Till(connector).deliver(*(_as_table(self._sell(random)) for _ in range(random.randint(1, 4))))

    def send_invoices(self, source):
        random = self.hotel.random("http till", self.number, source)
        client = HttpTill(self.hotel.till_port, source, patience=1)
        for _ in self._turns(random, 0.1):
            self._send(client, self._sell(random))

    def _send(self, client, receipt):
        tries = []

        def attempt():
            receipt.repeated = bool(tries)
            tries.append(receipt)
            return client.call("ReOpenInvoice" if receipt.void else "CloseInvoice", _as_invoice(receipt),
                               Transaction=receipt.invoice)

        answer = self.insist(attempt)
        # Guests that cannot be read, as on a full disk, are no answer either way: the cashier tries again.
        while answer.success == SEARCH_FAILED:
            if self.abandoned.wait(0.05):
                raise TimeoutError
            answer = self.insist(attempt)
        assert answer.success in (0, GUEST_HAS_LEFT), f"{answer.error} for {receipt}"
        receipt.turned_down = answer.success == GUEST_HAS_LEFT

    def change_guests(self):
        random = self.hotel.random("front desk", self.number)
        for _ in self._turns(random, 0.4):
            room = random.choice(ROOMS)
            if room in self.hotel.guests and len(self.hotel.guests) > len(ROOMS) // 2:
                self._check_out(room)
            if room not in self.hotel.guests and random.random() < 0.7:
                self.check_in(room)

    def check_in(self, room):
        resno = next(self.hotel.reservations)
        guest = self.hotel.pms.add_guest(resno, room, LN=f"Guest {resno}")
        self.insist(lambda: self.hotel.pms.announce(guest, check=1))
        self.hotel.guests[room] = guest

    def _check_out(self, room):
        guest = self.hotel.guests.pop(room)
        self.hotel.ledger.departed.add(guest.resno)
        self.hotel.pms.remove_guest(guest.resno)
        self.insist(lambda: self.hotel.pms.announce(guest, check=0))

    def administer(self):
        random = self.hotel.random("operator", self.number)
        for _ in self._turns(random, 1.5):
            if random.random() < 0.6:
                name = random.choice(list(SETTINGS))
                with contextlib.suppress(*CUT_OFF):
                    self._save(name, random.choice(SETTINGS[name]))
            else:
                lines = random.choice(COMMANDS)
                if "import" in lines:
                    self._offer_import()
                self.hotel.program.note(lines)
                with contextlib.suppress(*CUT_OFF):
                    self.hotel.run_commands(*lines)
                    self.hotel.program.counts["console commands"] += 1

    def _offer_import(self):
        folder = self.hotel.program.directory / "import"
        folder.mkdir(exist_ok=True)
        self.hotel.program.counts["imports"] += 1
        (folder / f"{self.hotel.program.counts['imports']}.import").write_text(IMPORT)

    def _save(self, name, value):
        self.hotel.program.note(f"{name} = {value}")
        page = self.hotel.page()
        page.get("interface/config/")
        if page.post("interface/config/", {"data": [{name: value}]})["success"]:
            self.hotel.program.counts["settings saved"] += 1


def _as_table(receipt):
    items = [till.item(amount, group=number) for number, amount in enumerate(receipt.items, 1)]
    payments = [till.payment(amount) if bill == PASSER_BY else till.transfer(amount, bill, receipt.room)
                for bill, amount in receipt.payments.items()]
    return till.receipt(receipt.invoice, *items, *payments, VD=int(receipt.void))


def _as_invoice(receipt):
    items = [element("Item", Type="revenue", TotalAmount=amount, Productgroup=number, TaxClassification=1)
             for number, amount in enumerate(receipt.items, 1)]
    payments = [element("Item", Type="payment", TotalAmount=amount,
                        **({"Payment": till.CASH} if bill == PASSER_BY else {"ResNo": bill}))
                for bill, amount in receipt.payments.items()]
    return body(*items, *payments, Creation="20240701123000", Outlet=1, User=1, Invoice=receipt.invoice)
