"""All that goes wrong."""
import collections
import threading
import time

from peers.connector import CLOSE, DELETE, DENIED, DISK_FULL, LIST, MOVE, OPEN, READ, WRITE

PMS_FUNCTIONS = ["PostCharge", "PostCharge", "PostPayment", "GetNewTAN", "ValidResNo", "RoomOccupation",
                 "SummarizeToPackage", "InterfaceError", "GuestInquiry", "KIVLogin"]
FILE_COMMANDS = [LIST, MOVE, OPEN, READ, DELETE, CLOSE, WRITE]
LONGEST_OUTAGE = 1  # seconds; more than the program's shortened timeouts

# How often each method of `Mischief` is drawn.
WEIGHTS = {
    "kill": 5, "kill_at_request": 2, "kill_at_command": 2, "stop": 1, "full_disk": 3,
    "pms_drops": 4, "pms_stalls": 1, "pms_refuses": 2, "pms_leaves": 1, "pms_hangs": 2,
    "connector_drops": 3, "connector_stalls": 1, "connector_refuses": 2, "connector_leaves": 1,
}


class Mischief:
    def __init__(self, hotel, without):
        self.hotel, self.pms, self.connector, self.program = hotel, hotel.pms, hotel.connector, hotel.program
        self.random = hotel.random("mischief")
        self.counts = collections.Counter()
        self._weights = {name: weight for name, weight in WEIGHTS.items() if not name.startswith(tuple(without))}
        self._commands = []  # those that the connector sees in the present mode
        self._repairs = []  # (time, action)

    def begin(self, mode):
        self._commands = FILE_COMMANDS if mode == "files" else [WRITE]

    def do_something(self):
        if self._weights:
            (name,) = self.random.choices(list(self._weights), self._weights.values())
            self.program.note(name)
            self.counts[name] += 1
            self.hotel.mishaps[self.hotel.round].add(name)
            getattr(self, name)()

    def repair(self, until):
        """Ends the outages that are due by then."""
        self._repairs.sort(key=lambda repair: repair[0])
        while self._repairs and self._repairs[0][0] <= until:
            self._repairs.pop(0)[1]()

    def end(self):
        self.repair(float("inf"))
        self.pms.behave()
        self.connector.behave()
        self.program.note("all is well again")

    def _outage(self):
        return self.random.uniform(0, LONGEST_OUTAGE)

    def _for_a_while(self, repair):
        self._repairs.append((time.monotonic() + self._outage(), repair))

    def _function(self):
        return self.random.choice(PMS_FUNCTIONS)

    def _command(self):
        return self.random.choice(self._commands)

    def kill(self):
        self.program.strike()

    def kill_at_request(self):
        """The PMS carries out a request whose sender has just died."""
        self.pms.before_next(self._function(), self.program.strike)

    def kill_at_command(self):
        plan = self.random.choice([self.connector.before_next, self.connector.after_next])
        plan(self._command(), self.program.strike)

    def stop(self):
        self.program.ask_to_stop()

    def full_disk(self):
        """No room at all; or room for small files only; or for a few more pages in the write-ahead log."""
        journal = self.program.directory / "data.kiv-wal"
        try:
            written = journal.stat().st_size
        except FileNotFoundError:
            written = 0
        limit = self.random.choice([0, self.random.randrange(4000), written + self.random.randrange(100_000)])
        self.program.limit_file_size(limit)
        self._for_a_while(self._make_room)

    def _make_room(self):
        self.program.note("the disk has room")
        self.program.limit_file_size()

    def pms_drops(self):
        self.random.choice([self.pms.drop_next_reply, self.pms.drop_next_request])(self._function())

    def pms_stalls(self):
        function = self._function()
        self.pms.hold(function)
        self._for_a_while(lambda: self.pms.resume(function))

    def pms_refuses(self):
        if self.random.random() < 0.5:
            self.pms.be_busy(self._function(), times=self.random.randint(1, 3))
        else:
            self.pms.answer_next(self._function(), "out of order", status=500)

    def pms_leaves(self):
        self.pms.go_away()
        self._for_a_while(self.pms.come_back)

    def pms_hangs(self):
        """Its host takes no connection and refuses none, so each connect waits for its timeout, and the automates
        queue behind it. Meanwhile the staff go on with imports, restarts and reactivations."""
        self.pms.stop_accepting()
        self._for_a_while(self.pms.come_back)

    def connector_drops(self):
        command, drop = self._command(), self.connector.drop_link
        self.random.choice([drop,
                            lambda: self.connector.ignore_next(command),
                            lambda: self.connector.drop_next_reply(command),
                            lambda: self.connector.before_next(command, drop),
                            lambda: self.connector.after_next(command, drop)])()

    def connector_stalls(self):
        def stall(seconds):
            with self.connector.changing():
                time.sleep(seconds)

        threading.Thread(target=stall, args=(self._outage(),), daemon=True).start()

    def connector_refuses(self):
        if self.random.random() < 0.1:
            self.connector.corrupt_next_transfer()
        else:
            self.connector.fail_next(self._command(), self.random.choice([DENIED, DISK_FULL]))

    def connector_leaves(self):
        self.connector.go_away()
        self._for_a_while(self.connector.come_back)
