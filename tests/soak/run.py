"""A soak is a row of rounds, each in one mode.

In a round the staff work while mischief is done. Then the mischief ends and the program must catch up by itself, with
no further kill or restart to help it. Only then are the books audited, so a hang fails the run just as a loss does.
"""
import collections
import time
from concurrent.futures import ThreadPoolExecutor

from soak.hotel import ROOMS
from soak.mischief import Mischief
from soak.staff import Shift
from system.harness import PATIENCE

MODES = ["files", "http"]
MISHAPS_IN_A_ROUND = 20
MEAN_PAUSE = 0.15  # seconds between two mishaps
LONGEST_RECOVERY = 1.5
TICK = 0.01
HTTP_TILLS = 3


class Soak:
    def __init__(self, hotel, without=()):
        self.hotel = hotel
        self.program = hotel.program
        self.mischief = Mischief(hotel, without)
        self.rounds = 0
        self.footprint = None  # at the end of the last round
        self.audit = None

    def run(self, seconds=0, kills=0, on_round=lambda: None):
        """Plays every mode, and goes on until both figures are reached. Raises AssertionError at the first fault."""
        deadline = time.monotonic() + seconds
        while self.rounds < len(MODES) or time.monotonic() < deadline or self.program.counts["kills"] < kills:
            self._play_round(MODES[self.rounds % len(MODES)])
            self.rounds += 1
            on_round()
        self.program.finish()
        self._check_books()

    def figures(self):
        return collections.Counter(rounds=self.rounds) + self.audit.counts + self.program.counts

    def _play_round(self, mode):
        self.hotel.round = self.rounds
        self.hotel.forget_traffic()
        shift = Shift(self.hotel, self.rounds)
        with ThreadPoolExecutor(HTTP_TILLS + 2) as pool:
            try:
                self._wait_for_jobs([pool.submit(self._open, shift, mode)])
                jobs = [pool.submit(shift.change_guests), pool.submit(shift.administer)]
                if mode == "files":
                    jobs.append(pool.submit(shift.write_files))
                else:
                    jobs += [pool.submit(shift.send_invoices, source) for source in range(1, HTTP_TILLS + 1)]
                self._do_mischief(mode)
                shift.over.set()
                self._wait_for_jobs(jobs)
            except BaseException:
                shift.over.set()
                shift.abandoned.set()
                self.program.kill()
                raise
        self._wait(self._backlog)
        self.footprint = self.program.footprint()
        self._check_books()

    def _open(self, shift, mode):
        if self.rounds == 0:
            for room in ROOMS:
                shift.check_in(room)
            return

        def change_device():
            device = {"DeviceId": 1, "DeviceName": mode, "Config": self.hotel.devices[mode]}
            assert self.hotel.page().post("interface/config/devices/", {"device": [device]})["success"]

        shift.insist(change_device)

    def _do_mischief(self, mode):
        random, bookings = self.hotel.random("pauses", self.rounds), self.hotel.pms.bookings
        self.mischief.begin(mode)
        for _ in range(MISHAPS_IN_A_ROUND):
            # Most mishaps wait for receipts to flow again. The others hit a start-up or a recovery.
            if random.random() < 0.7:
                booked = len(bookings)
                self._let_pass(LONGEST_RECOVERY, until=lambda: len(bookings) > booked)
            self._let_pass(random.uniform(0, 2 * MEAN_PAUSE))
            self.mischief.do_something()
        self.mischief.end()

    def _let_pass(self, seconds, until=lambda: False):
        due = time.monotonic() + seconds
        while time.monotonic() < due and not until():
            self.program.supervise()
            self.mischief.repair(time.monotonic())
            time.sleep(TICK)

    def _wait_for_jobs(self, jobs):
        self._wait(lambda: not all(job.done() for job in jobs) and "a till or the front desk gets no answer")
        for job in jobs:
            job.result()

    def _wait(self, complaint):
        """Until there is none. It takes as long as it likes, provided that postings are booked meanwhile."""
        bookings = deadline = None
        while True:
            self.program.supervise()
            if not (text := complaint()):
                return
            if bookings != len(self.hotel.pms.bookings):
                bookings, deadline = len(self.hotel.pms.bookings), time.monotonic() + PATIENCE
            assert time.monotonic() < deadline, f"nothing moves: {text}"
            time.sleep(10 * TICK)

    def _backlog(self):
        """What is still to be done, asked in the order in which a receipt travels."""
        if not self.program.ready or self.program.stopping:
            return "the program is not up"
        for name in "POSTINGS.DAT", "postings.pms":
            if self.hotel.connector.read(name) is not None and not self._is_left_over(name):
                return f"{name} is not fetched"
        if (self.program.directory / "postings.pms").exists():
            return "the local file is not posted"
        if queued := self.program.query("SELECT MessageID, Command FROM Messages WHERE TimeStamp NOT NULL LIMIT 5"):
            return f"messages are queued: {queued}"
        self.audit = self.hotel.audit()
        assert not self.audit.faults, "\n".join(self.audit.faults[:10])
        return self.audit.missing and f"neither booked nor reported: {self.audit.missing[:10]}"

    def _is_left_over(self, name):
        """A file that the connector would not delete stays until the next one replaces it."""
        return name == "postings.pms" and self.program.setting("~/DeleteRemotePostings") == "1"

    def _check_books(self):
        self.audit = self.hotel.audit()
        assert not self.audit.faults and not self.audit.missing, (self.audit.faults + self.audit.missing)[:10]

        query = self.program.query
        assert (verdict := query("PRAGMA integrity_check")) == [("ok",)], verdict
        assert not (twice := query("SELECT VantorRef FROM PostedItems GROUP BY 1 HAVING count(*) > 1")), \
            f"entered twice in PostedItems: {twice}"
        known = {resno for resno, in query("SELECT ResNo FROM Guests WHERE NOT CheckOut")}
        in_house = set(self.hotel.pms.guests)
        assert known == in_house, f"the program has the guests {sorted(known)}, the PMS {sorted(in_house)}"
