"""The shipped program between its stand-in peers, and the gauges on it.

The waiting helpers of the tests search all that was recorded or written so far, at every change. Nothing here does, so
that watching a large case costs no more than watching a small one.
"""
import contextlib
import dataclasses
import re
import shutil
import sqlite3
import struct
import time
from pathlib import Path

from peers.connector import LIST, Connector
from peers.pms import Pms
from peers.till import Till, document, item, receipt, root, transfer
from system.connector_harness import file_device
from system.harness import Program

PATIENCE = 300  # seconds
SYNCHRONOUS_FULL = 2
RESNO, ROOM = 4711, "101"


def poll(condition, what, interval=0.002):
    deadline = time.monotonic() + PATIENCE
    while not condition():
        assert time.monotonic() < deadline, f"waited in vain for {what}"
        time.sleep(interval)


def sales(count, first=1):
    """A till's file in which each receipt becomes one posting on the guest's bill."""
    return document(root(*(receipt(invoice, item("12,50", "Soup"), transfer("12,50", RESNO, ROOM))
                           for invoice in range(first, first + count))))


@dataclasses.dataclass(frozen=True)
class Cost:
    """Seconds on the clock and of the program's processor time."""
    wall: float
    processor: float = 0

    def __sub__(self, other):
        return Cost(self.wall - other.wall, self.processor - other.processor)

    def __truediv__(self, count):
        return Cost(self.wall / count, self.processor / count)


class Stage(contextlib.ExitStack):
    """A new installation with one device, which `start` runs. One guest is in house."""

    def __init__(self, device=None):
        super().__init__()
        self.connector = self.enter_context(Connector())
        self.till = Till(self.connector)
        self.pms = self.enter_context(Pms())
        self.pms.add_guest(RESNO, ROOM, FN="Anna", LN="Meier")

        self.program = Program()
        self.callback(shutil.rmtree, self.program.directory)
        self.callback(self.program.output_path.unlink)
        self.callback(self.program.kill)
        self.program.install_gui()
        self.program.set_up(self.pms)
        self.program.use_devices(device or file_device())
        self.program.configure({
            "Communicator/Port": self.connector.port,
            "Config/RemoteDataPath": self.connector.remote_path,
            "Debug/SQLSyncMode": SYNCHRONOUS_FULL,
            # Packages would be a second queue, which works while the first waits for the PMS.
            "PosPosting/TemplateTransferPackageText": " ",
        })

    def start(self):
        self.program.start()
        self.program.wait_for_output("ksh: enabled")
        self.program.wait_for_output("remote device activated")
        # Closing any descriptor of this file would drop SQLite's locks, so it outlives the connection.
        self._wal_index = self.enter_context(open(self.program.directory / "data.kiv-shm", "rb", buffering=0))
        self._database = self.enter_context(contextlib.closing(sqlite3.connect(self.program.directory / "data.kiv")))

    def start_exchange(self):
        """Starts the program, and waits until it watches the exchange directory and has nothing else to do."""
        self.start()
        self.connector.wait_for(LIST)
        self.wait_for_empty_queue()

    # Gauges

    def now(self):
        process_clock = ~self.program.process.pid << 3 | 2  # as clock_getcpuclockid(3) builds it
        return Cost(time.perf_counter(), time.clock_gettime(process_clock))

    def megabytes(self, field="VmRSS"):
        status = Path(f"/proc/{self.program.process.pid}/status").read_text()
        return int(re.search(rf"{field}:\s*(\d+) kB", status)[1]) * 1024 / 1e6

    def commits(self):
        """The transaction counter in the header of SQLite's WAL index."""
        self._wal_index.seek(8)
        return struct.unpack("I", self._wal_index.read(4))[0]

    def value(self, sql):
        return self._database.execute(sql).fetchall()[0][0]

    # Waiting

    def wait_for_empty_queue(self):
        poll(lambda: not self.value("SELECT EXISTS (SELECT 1 FROM Messages)"), "an empty queue", interval=0.005)

    def wait_for_rest(self):
        """Until the program has done nothing for longer than its log writer gathers lines."""
        def rests():
            before = self.now()
            time.sleep(0.6)
            return (self.now() - before).processor < 0.005

        poll(rests, "the program to rest")

    def wait_for_pick_up(self):
        """Until the file is stored and gone. It is always in the next place before it leaves one."""
        for path in (self.connector.directory / "POSTINGS.DAT", self.connector.directory / "postings.pms",
                     self.program.directory / "postings.pms"):
            poll(lambda: not path.exists(), f"{path} to go")
