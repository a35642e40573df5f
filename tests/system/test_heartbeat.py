"""ALIVE.TXT stays fresh while the program runs."""
import datetime
import time

from peers.connector import CLOSE, DISK_FULL, EXISTS, MOVE, NO_PATH, OPEN, WRITE
from system.connector_harness import ConnectorTest


class Heartbeat(ConnectorTest):
    def setUp(self):
        super().setUp()
        self.program.wait_divisor = 30
        self.program.configure({"Config/Alive": 5, "Features/PosPostings": 0})

    def wait_for_fresh_file(self):
        since = datetime.datetime.now().strftime("%Y%m%d%H%M%S").encode()
        self.connector.wait_until(lambda: (self.connector.read("ALIVE.TXT") or b"") > since, "a fresh ALIVE.TXT")
        self.assertRegex(self.connector.read("ALIVE.TXT"), rb"^\d{14}$")

    def test_the_file_is_written_aside_and_moved_again_and_again(self):
        self.activate()
        self.wait_for_fresh_file()
        self.wait_for_fresh_file()

        self.assertEqual(self.connector.received(MOVE)[0], {
            "id": "211", "ref": "25857", "source": "c:/tmp/ALIVE.PMS", "target": "c:/tmp/ALIVE.TXT",
            "override": "1", "move": "1"})

    def test_it_goes_on_after_every_mishap(self):
        self.connector.fail_next(OPEN, NO_PATH)
        self.connector.fail_next(WRITE, DISK_FULL)
        self.connector.after_next(WRITE, lambda: (self.connector.drop_link(), self.connector.ignore_next(CLOSE)))
        self.connector.fail_next(MOVE, EXISTS)
        self.activate()
        self.wait_for_fresh_file()

        for line in ("open remote file failed, error: 3", "create new remote file 'c:/tmp/ALIVE.TXT' failed, error: 183",
                     "timeout: 7500ms"):
            self.assertIn(line, self.program.output)
        # The close that was never answered ran out of time, and the next cycle began without a word.
        steps = [line for line in self.program.output.splitlines() if line.startswith("automate: 101.1 change")]
        closing = steps.index("automate: 101.1 change state to 'close remote file alive.pms' - timeout: 60000ms")
        self.assertEqual(steps[closing + 1], "automate: 101.1 change to 'idle state' (timeout)")
        self.assertNotIn("no response from nVia", self.program.output)
        # A refused write closes its file, or the connector would hold it open for good, and the cycle begins again
        # at once.
        state = "automate: 101.1 change state to '{} remote file alive.pms' - timeout: 60000ms"
        self.assertEqual(steps[steps.index(state.format("write")) + 1], state.format("open"))
        commands = [(command.id, command.get("fileno")) for command in self.connector.commands]
        refused = commands.index((WRITE, self.connector.received(WRITE)[0]["fileno"]))
        self.assertEqual(commands[refused + 1:refused + 3], [(CLOSE, commands[refused][1]), (OPEN, None)])

    def test_refusals_that_go_on_are_tried_again_less_and_less_often_and_said_once(self):
        self.program.wait_divisor = 1
        self.connector.fail_next(WRITE, DISK_FULL, times=1000)
        self.activate()
        self.connector.wait_for(WRITE)
        began, logged = time.monotonic(), len(self.program.output)
        for seconds in 30, 60:
            self.connector.wait_until(lambda: time.monotonic() - began > seconds, "a minute of refusals")
        opens = len(self.connector.received(OPEN)) - 1
        # The run's report, which comes once, and its way to the PMS aside.
        lines = [line for line in self.program.output[logged:].splitlines()
                 if not any(part in line for part in ("automate: 5.1", "database: ref: ", "cannot be written"))]
        self.connector.behave()
        self.wait_for_fresh_file()

        self.assertLessEqual(opens, 12)
        self.assertLessEqual(len(lines), 40, "\n".join(lines))
        self.assertEqual(self.program.count("write remote file 'c:/tmp/ALIVE.PMS' refused"), 1)
        self.assertEqual(self.program.count("write remote file 'c:/tmp/ALIVE.PMS' accepted after "), 1)

    def test_a_late_open_and_an_unanswered_close_leave_no_file_open(self):
        late = []

        def open_quietly():
            device = self.connector.device()
            command = self.connector.commands[-1]
            late.append({"id": OPEN, "ref": command["ref"], "file": command["file"], "err": 0} | device.execute(command))

        self.connector.before_next(OPEN, open_quietly)
        self.connector.after_next(OPEN, lambda: self.connector.send_document(self.connector.device().sid, late[0]))
        self.activate()
        self.wait_for_fresh_file()
        self.connector.ignore_next(CLOSE)
        self.wait_for_fresh_file()
        self.wait_for_fresh_file()

        with self.connector.changing():
            self.assertEqual(self.connector.device().handles, {})
        closes = [close["fileno"] for close in self.connector.received(CLOSE)]
        self.assertEqual(len(closes), len(set(closes)) + 1)  # the one that was not answered went out once more
