"""Wherever a pick-up is cut short, every receipt is booked once."""
import contextlib
import itertools

from peers.connector import DELETE, DENIED, MOVE, OPEN, READ
from system.exchange_harness import MARKER, PICK_UP, ExchangeTest, sale
from system.harness import wait_until

COMMANDS = [(command, moment) for command in (MOVE, OPEN, READ, DELETE) for moment in ("before_next", "after_next")]


class InterruptedPickUp(ExchangeTest):
    def setUp(self):
        super().setUp()
        self.connector.read_limit = 400  # a file takes several reads
        self.sold = []

    def deliver(self, count=3):
        """A file of sales that there have not been before."""
        amounts = range(len(self.sold) + 1, len(self.sold) + count + 1)
        self.sold += amounts
        return self.till.deliver(*map(sale, amounts))

    def kill_at(self, command, moment):
        getattr(self.connector, moment)(command, self.program.kill, ref=PICK_UP)

    def recover(self):
        """The till goes on while the program is down, if it can."""
        wait_until(lambda: not self.program.running, "the kill")
        if self.connector.read("POSTINGS.DAT") is None:
            self.deliver()
        self.start()
        self.assert_booked(*self.sold)

    def leave_remote_file(self):
        """A file is posted, but cannot be deleted."""
        self.connector.fail_next(DELETE, DENIED)
        content = self.deliver()
        self.pms.wait_for_bookings(len(self.sold))
        self.assertEqual((self.program.setting(MARKER), self.connector.read("postings.pms")), ("1", content))

    @contextlib.contextmanager
    def killed_during(self, write):
        """The write never ends. When the block has seen the program get that far, it is killed."""
        self.program.query("CREATE VIEW IF NOT EXISTS Endless AS "
                           "WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I FROM N) SELECT I FROM N")
        self.program.query(f"CREATE TRIGGER stall AFTER {write} BEGIN SELECT count(*) FROM Endless; END")
        yield
        wait_until(self.is_stuck_writing, "the write")
        self.program.kill()
        self.program.query("DROP TRIGGER stall")

    def test_a_kill_at_each_command(self):
        self.start()
        for command, moment in COMMANDS:
            with self.subTest(command=command, moment=moment):
                self.kill_at(command, moment)
                self.deliver()
                self.recover()

    def test_a_kill_at_each_command_while_the_file_before_is_still_there(self):
        self.start()
        for command, moment in COMMANDS:
            with self.subTest(command=command, moment=moment):
                self.leave_remote_file()
                self.kill_at(command, moment)
                self.deliver()
                self.recover()

    def test_a_kill_between_a_delete_that_is_not_done_and_the_marker(self):
        self.start()
        self.connector.pretend_next(DELETE, ref=PICK_UP)
        with self.killed_during("""INSERT ON "Interface.Config" WHEN NEW.Key='DeleteRemotePostings'"""):
            content = self.deliver()
        self.assertEqual((self.program.setting(MARKER), self.connector.read("postings.pms")), (None, content))
        self.recover()
        self.assertEqual(self.program.count("remote file was posted before"), 1)
        self.assertEqual(self.interface_errors(), [])

    def test_a_kill_inside_the_transaction(self):
        self.start()
        with self.killed_during("INSERT ON Messages WHEN NEW.Command LIKE '%<WP>3</WP>%'"):
            self.deliver()
            self.program.wait_for_output("process table data", 3)
        self.assertEqual(self.program.query("SELECT 1 FROM Messages WHERE MessageID=23"), [])
        self.recover()

    def test_a_kill_between_the_commit_and_the_removal(self):
        self.start()
        content = self.deliver()
        self.wait_for_pick_up()
        self.program.kill()
        self.local_file.write_bytes(content)  # nothing else is written between the two
        self.recover()

    def test_the_same_file_again_is_set_aside_although_its_rename_is_cut_short(self):
        self.start()
        content = self.deliver(1)
        self.assert_booked(1)
        self.kill_at(MOVE, "after_next")
        self.till.deliver_bytes(content)
        wait_until(lambda: not self.program.running, "the kill")
        self.start()
        self.assertEqual(self.set_aside(1), [content])
        self.assert_booked(1)

    def test_kills_at_moments_that_nobody_has_thought_of(self):
        self.start()
        for lines in range(1, 40, 3):
            if self.connector.read("POSTINGS.DAT") is None:
                self.deliver(2)
            self.program.wait_for_output("remote monitor activated")
            last = self.program.count("\n") + lines
            wait_until(lambda: self.program.count("\n") >= last or len(self.pms.bookings) >= len(self.sold))
            self.program.kill()
            self.program.launch("-c")
        # A kill between the marker and the delete leaves the posted remote copy for the next file to replace.
        if self.program.setting(MARKER) == "1" and self.connector.read("POSTINGS.DAT") is None:
            self.deliver(2)
        self.assert_booked(*self.sold)

    def test_a_deactivation_in_the_middle(self):
        self.start()
        console = self.console()
        for command in MOVE, READ, DELETE:
            with self.subTest(command=command):
                sent = len(self.commands(command))
                self.connector.drop_next_reply(command, ref=PICK_UP)
                self.deliver(10)
                self.connector.wait_for(command, sent + 1, ref=PICK_UP)
                console.run("stop kiv", "start kiv")
                self.deliver()
                self.assert_booked(*self.sold)

    def test_a_restart_in_the_middle_sets_the_device_up_again_over_the_same_link(self):
        self.start()
        console = self.console()
        for command in MOVE, READ, DELETE:
            with self.subTest(command=command):
                sent = len(self.commands(command))
                self.connector.drop_next_reply(command, ref=PICK_UP)
                self.deliver(10)
                self.connector.wait_for(command, sent + 1, ref=PICK_UP)
                console.run("restart kiv")
                self.deliver()
                self.assert_booked(*self.sold)
        self.assertEqual((self.restarts(), len(self.connector.requests)), (3, 1))

    def test_the_link_drops_at_each_command(self):
        self.start()
        for (command, moment), left_over in itertools.product(COMMANDS, (False, True)):
            with self.subTest(command=command, moment=moment, left_over=left_over):
                if left_over:
                    self.leave_remote_file()
                getattr(self.connector, moment)(command, self.connector.drop_link, ref=PICK_UP)
                self.deliver()
                self.deliver()
                self.assert_booked(*self.sold)

    def test_a_complete_copy_is_booked_without_the_connector(self):
        self.start()
        self.connector.before_next(DELETE, self.connector.go_away)
        self.deliver()
        self.pms.wait_for_bookings(3)
        self.connector.come_back()
        self.deliver()
        self.assert_booked(*self.sold)
