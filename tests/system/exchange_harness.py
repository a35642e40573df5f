"""The base class of the stories that begin with a till's file."""
import gzip

from peers.connector import LIST
from peers.till import Till, item, receipt, transfer
from system.connector_harness import ConnectorTest
from system.harness import wait_until
from system.posting_harness import PostingTest

PICK_UP = 25601  # the reference in the commands of the automate that fetches the files
MARKER = "~/DeleteRemotePostings"


def sale(amount):
    """A receipt that becomes one charge of that whole amount, by which it can be told from the others."""
    return receipt(amount, item(amount), transfer(amount, 11, "101"))


class ExchangeTest(ConnectorTest, PostingTest):
    def setUp(self):
        super().setUp()
        self.till = Till(self.connector)
        self.local_file = self.program.directory / "postings.pms"
        self.program.configure({"Config/Alive": 0})

    def start(self):
        """Starts the program, and waits for its first look into the exchange directory."""
        listings = len(self.connector.received(LIST))
        self.activate()
        self.connector.wait_for(LIST, listings + 1)

    def commands(self, command=None):
        with self.connector.changing():
            return [each for each in self.connector.commands
                    if each.get("ref") == str(PICK_UP) and command in (None, each.id)]

    def be_patient(self):
        """For stories that count commands: no state may run out merely because the machine is slow."""
        self.program.wait_divisor = 5
        self.program.configure({"Debug/StartDelay": 0})

    def notify(self, changes=None, err=0):
        with self.connector.changing():
            self.connector.device().notify(changes, err)

    def wait_for_pick_up(self):
        """Until no file is left on either side. A file is always in the next place before it leaves one."""
        for name in "POSTINGS.DAT", "postings.pms":
            self.connector.wait_until(lambda: self.connector.read(name) is None, f"the remote {name} to go")
        wait_until(lambda: not self.local_file.exists(), "the local file to go")

    def settle(self):
        self.wait_for_pick_up()
        self.program.wait_for_empty_queue()

    def assert_booked(self, *amounts):
        """When all is done, these sales are booked, each once."""
        self.settle()
        self.assertEqual(sorted(booking.amount for booking in self.pms.bookings), sorted(amounts))

    def set_aside(self, count):
        """The contents of the remote files that were refused and set aside, once there are that many."""
        def names():
            return sorted(path.name for path in self.connector.directory.glob("postings.refused.*.pms"))

        self.connector.wait_until(lambda: len(names()) >= count, f"{count} files set aside")
        return [self.connector.read(name) for name in names()]

    def backups(self, kind, count):
        """The contents of the "postings" or "corrupted" backups, once there are that many."""
        def paths():
            return sorted(self.program.directory.glob(f"logs/postings/{kind}.*.txt.gz"))

        wait_until(lambda: len(paths()) >= count, f"{count} backups")
        return [gzip.decompress(path.read_bytes()) for path in paths()]
