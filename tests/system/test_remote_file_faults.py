"""ALIVE.TXT and INHOUSE.DAT are published whole or not at all, a scanner that holds new files delays them only for a
moment, and a writer that keeps failing is reported, and so is its end."""
import time

from peers.connector import CLOSE, DISK_FULL, MOVE, OPEN, WRITE
from system.harness import wait_until
from system.inhouse_harness import InhouseTest

FILES = {"ALIVE.TXT": "ALIVE.PMS", "INHOUSE.DAT": "INHOUSE.PMS"}


class Writers(InhouseTest):
    def setUp(self):
        super().setUp()
        self.program.wait_divisor = 20
        self.program.configure({"Config/Alive": 5})  # every 15 s

    def published(self, name):
        return self.program.count(f"written new remote file 'c:/tmp/{name}' successful")

    def reports(self, level, text):
        return [message for kind, message in self.program.errors() if kind == level and text in message]

    def test_a_writer_that_keeps_failing_publishes_nothing_short_and_is_reported_once_until_it_works_again(self):
        connector = self.connector
        faults = {
            "writes refused": lambda: connector.fail_next(WRITE, DISK_FULL, times=10**6),
            "writes confirmed but lost": lambda: connector.lose_next(WRITE, times=10**6),
            "closes unanswered": lambda: connector.ignore_next(CLOSE, times=10**6),
        }
        self.activate()
        self.pms.check_in(1, "101", LN="Abel")
        wait_until(lambda: all(self.published(name) for name in FILES), "both files")
        guests = self.settle()
        for runs, (name, plan) in enumerate(faults.items(), 1):
            with self.subTest(name):
                before = {name: connector.read(name) for name in FILES}
                plan()
                self.pms.check_in(1 + runs, f"10{1 + runs}", LN=f"G{runs}")
                for target in FILES:
                    wait_until(lambda: len(self.reports("KivError", f"'c:/tmp/{target}' cannot be written")) == runs,
                               f"the report on {target}")
                for target, content in before.items():
                    self.assertEqual(connector.read(target), content, "the last whole file stays")

                connector.behave()
                for target in FILES:
                    wait_until(lambda: len(self.reports("info", f"'c:/tmp/{target}' is written again")) == runs,
                               f"the end of the failures of {target}")
                guests.append(f"10{1 + runs} {1 + runs} G{runs}")
                wait_until(lambda: self.guests() == guests, "the file with the new guest")
                self.assertRegex(connector.read("ALIVE.TXT"), rb"^\d{14}$")
                for target in FILES:
                    self.assertEqual(len(self.reports("KivError", f"'c:/tmp/{target}' cannot be written")), runs)

    def test_a_late_answer_to_a_check_is_closed_and_never_taken_for_the_file_that_is_written_next(self):
        self.activate()
        self.pms.check_in(1, "101", LN="Abel")
        wait_until(lambda: self.published("ALIVE.TXT"), "ALIVE.TXT")
        # The connector answers the check's open after the program has given it up and opened the next file.
        given_up = 1.5 * 60 / self.program.wait_divisor
        self.connector.after_next(OPEN, lambda: time.sleep(given_up), mode="rb", file="c:/tmp/ALIVE.PMS")
        logged = len(self.program.output)
        wait_until(lambda: self.published("ALIVE.TXT") > 1, "the next ALIVE.TXT")

        self.assertNotIn("refused", self.program.output[logged:])
        self.assertRegex(self.connector.read("ALIVE.TXT"), rb"^\d{14}$")
        self.connector.wait_until(lambda: not self.connector.device().handles, "every file closed")

    def test_a_new_file_that_a_scanner_holds_is_moved_once_the_scan_is_over_and_not_written_again(self):
        self.a_scanned_file_is_published({MOVE}, {
            "ALIVE.TXT": "create new remote file 'c:/tmp/ALIVE.TXT' failed, error: 32",
            "INHOUSE.DAT": "create new remote file 'c:/tmp/INHOUSE.DAT' failed, the file is held"})

    def test_a_new_file_that_a_scanner_holds_from_its_check_as_well_is_checked_again_and_not_written_again(self):
        self.a_scanned_file_is_published({OPEN, MOVE}, {
            "ALIVE.TXT": "check remote file 'c:/tmp/ALIVE.PMS' failed, error: 32",
            "INHOUSE.DAT": "check remote file 'c:/tmp/INHOUSE.PMS' failed, the file is held"})

    def a_scanned_file_is_published(self, held, lines):
        # Long enough for the step that follows the close at once, and shorter than the program's pause of a second.
        self.program.wait_divisor = 4
        self.connector.scan_seconds = 0.8 / self.program.wait_divisor
        self.connector.scan_holds = held
        self.activate()
        self.pms.check_in(1, "101", LN="Abel")
        self.assertEqual(self.settle(), ["101 1 Abel"])
        self.program.wait_for_output("written new remote file 'c:/tmp/ALIVE.TXT' successful", count=2)

        for target, temporary in FILES.items():
            self.assertIn(lines[target], self.program.output)
            written = self.connector.received(OPEN, file=f"c:/tmp/{temporary}", mode="wb")
            # The cycle that is under way may have opened its file already.
            self.assertLessEqual(len(written), self.published(target) + 1, target)
            # The step that the scan refused is sent again alone: more often than the file is written.
            again = {"mode": "rb", "file": f"c:/tmp/{temporary}"} if OPEN in held else {"source": f"c:/tmp/{temporary}"}
            self.assertGreater(len(self.connector.received(OPEN if OPEN in held else MOVE, **again)), len(written))
        self.assertNotIn("no response from nVia", self.program.output)
        self.assertEqual(self.reports("KivError", "cannot be written"), [])
