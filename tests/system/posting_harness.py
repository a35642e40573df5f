"""The base class of the stories about postings that are stored straight into the queue."""
from system.harness import ProgramTest, wait_until

# Message kind and automate.
CALL, SIMPLE, ARTICLE, POS, GUEST = (19, 31), (20, 32), (21, 36), (22, 33), (23, 34)
PACKAGE, ADJUSTMENT, CHECK_OUT = (24, 35), (25, 12), (26, 11)

BLOCKED = " as soon as possible because ALL further {}s are blocked until this problem has been solved."
WAITING = "change state to 'delay' - timeout: 30000ms"


class PostingTest(ProgramTest):
    """Reservation 11 lives in room 101, and 22 in room 202."""

    def setUp(self):
        super().setUp()
        self.program.wait_divisor = 100
        self.pms.add_guest(11, "101")
        self.pms.add_guest(22, "202")

    def queue(self, posting, resno=0, queue=0, **command):
        self.program.store_message(*posting, command, resno=resno, queue=queue,
                                   automate_class=0 if posting in (POS, GUEST) else 1)

    def add_row(self, table, **columns):
        self.program.query(f'INSERT INTO "{table}" ({",".join(columns)}) VALUES ({",".join("?" * len(columns))})',
                           *columns.values())

    def map_product_group(self, group, taa, shift=0):
        self.add_row("Mappings.ProductGroup", FromProductGroup=group, ToProductGroup=group, TaxReference=0,
                     FromOutlet=0, ToOutlet=0, Shift=shift, TAA=taa)

    def forbid(self, write):
        self.program.query(f"CREATE TRIGGER fault BEFORE {write} BEGIN SELECT RAISE(ABORT, 'disk full'); END")

    def allow(self):
        self.program.query("DROP TRIGGER fault")

    def post_all(self):
        """Runs the program until nothing is left to do."""
        self.activate()
        self.program.wait_for_empty_queue()

    def pending(self, posting):
        """The commands of these messages in the queue."""
        return [row[0] for row in self.program.query("SELECT Command FROM Messages WHERE MessageID=?", posting[0])]

    def posted_items(self):
        return self.program.query("SELECT RoomName, ResNo, Total, Quantity FROM PostedItems ORDER BY rowid")

    def booked(self, *names):
        """These fields of every booking, in the order of arrival."""
        return [tuple(booking.request.get(name) for name in names) for booking in self.pms.bookings]

    def failure_log(self, lines):
        """The texts in "failpost.log", once it has that many."""
        def read():
            return self.program.read("logs/failpost.log").split("\r")[:-1]

        wait_until(lambda: len(read()) >= lines, f"{lines} failure lines")
        return [line.split(" ", 3)[3] for line in read()]

    def wait_for_retries(self, count=2):
        """Lets the postings that are held up wait that many times more."""
        self.program.wait_for_output(WAITING, self.program.count(WAITING) + count)
