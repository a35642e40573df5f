"""The interface goes down and up many times while the PMS keeps calling."""
import http.client
import itertools
import threading

from peers.pms import Fault
from system.connector_harness import ConnectorTest
from system.harness import wait_until

CYCLES = [("stop kiv", "start kiv"), ("restart kiv",), ("stop kiv sql", "activate"), ("deactivate", "activate")] * 3


class Cycles(ConnectorTest):
    def check_guests_in(self, done):
        for resno in itertools.count(1):
            try:
                self.pms.check_in(resno, str(100 + resno), LN=f"guest {resno}")
                self.accepted.append(resno)
            except (OSError, http.client.HTTPException, Fault, AssertionError):
                pass  # the interface is down
            if done.wait(0.05):
                return

    def run_cycles(self, console, cycles):
        for commands in cycles:
            known = len(self.accepted)
            wait_until(lambda: len(self.accepted) > known, "a call from the PMS")
            self.pms.wait_for("GuestInquiry", ResNo=self.accepted[known])
            for command in commands:
                console.run(command, "cd /automate", "dir", "cd /dev", "dir", "cd /nvia", "dir", "cd /", "dir")

    def test_nothing_leaks_nothing_hangs_and_no_accepted_call_is_lost(self):
        self.program.wait_divisor = 20
        self.activate()
        console = self.console()
        self.accepted = []
        done = threading.Event()
        traffic = threading.Thread(target=self.check_guests_in, args=(done,))
        traffic.start()
        try:
            # The first rounds start what is meant to stay.
            self.run_cycles(console, CYCLES[:3] + [("stop kiv",)])
            at_rest = self.program.resources()
            console.run("activate")
            self.run_cycles(console, CYCLES)
        finally:
            done.set()
            traffic.join()

        self.program.wait_for_empty_queue()
        stored = {resno for resno, in self.program.query("SELECT ResNo FROM Guests WHERE Flags LIKE '%guest %'")}
        self.assertEqual(set(self.accepted) - stored, set())
        console.run("stop kiv")
        wait_until(lambda: all(now <= before for now, before in zip(self.program.resources(), at_rest)),
                   f"threads and descriptors to go back from {self.program.resources()} to {at_rest}")
        self.assertEqual(self.program.count("interface activated"), len(CYCLES) + 5)
        self.assertNotIn("exception", self.program.output)
