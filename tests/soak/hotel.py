"""The program and all that is around it."""
import collections
import contextlib
import http.client
import itertools
import random

from peers.browser import Browser
from peers.connector import Connector
from peers.pms import Fault, Pms
from peers.telnet import Telnet
from soak.ledger import Ledger, Report, described
from soak.service import Service
from system.connector_harness import file_device, server_device
from system.gui_harness import ADMIN, SITE, build_store
from system.harness import free_port

ROOMS = [str(room) for room in range(101, 113)]
FINAL_REFUSAL = 1234
REFUSED_SHARE = 0.01

# What a client meets when the program goes away under it. The clients in peers/ assert that they get an answer.
CUT_OFF = (OSError, http.client.HTTPException, AssertionError)


class Hotel(contextlib.ExitStack):
    def __init__(self, directory, seed):
        super().__init__()
        self.seed = seed
        self.ledger = Ledger()
        self.reports = set()  # the texts of the interface errors, with the round in which each arrived
        self.round = 0
        self.mishaps = collections.defaultdict(set)  # the names of those done, by round
        self.guests = {}  # by room: those of whom the program has been told
        self.reservations = itertools.count(1)
        self.connector = self.enter_context(Connector())
        self.connector.read_limit = 700  # most files take several reads
        self.pms = self.enter_context(Pms())
        self._wrap_pms_handlers()
        self.till_port = free_port()
        self.devices = {"files": file_device(LogLevel=0), "http": server_device(LogLevel=0, ListenPort=self.till_port)}

        self.program = Service(directory)
        self.callback(self.program.kill)
        self.program.set_up(self.pms)
        self.program.configure({"Communicator/Port": self.connector.port, "System/StationPort": free_port(),
                                "Config/RemoteDataPath": self.connector.remote_path})
        self.program.use_devices(self.devices["files"])
        self.program.add_account(*ADMIN)
        (self.program.directory / "gui.kiv").write_bytes(build_store(SITE))
        self._browser = Browser(int(self.program.setting("WebAccess/Port")))
        self._console_port = int(self.program.setting("Debug/Port"))

    def random(self, *purpose):
        """Every actor has a sequence of its own, so that what it does follows from the seed alone."""
        return random.Random(repr((self.seed, *purpose)))

    def page(self):
        return self._browser.login(*ADMIN)

    def run_commands(self, *lines):
        with Telnet(self._console_port) as console:
            console.log_in(*ADMIN)
            for line in lines:
                while "command ignored" in console.run(line):
                    pass  # the interface was busy

    def audit(self):
        reports = [Report(text, frozenset(self.mishaps[round])) for text, round in list(self.reports)]
        return self.ledger.audit(list(self.pms.bookings), reports)

    def forget_traffic(self):
        """The stand-ins record everything, which a long run cannot afford."""
        self.pms.requests.clear()
        with self.connector.changing():
            self.connector.frames.clear()
            self.connector.commands.clear()
        self.program.forget_output()

    def _wrap_pms_handlers(self):
        book, acknowledge = self.pms.handlers["PostCharge"], self.pms.handlers["InterfaceError"]

        def book_or_refuse(request):
            posting, _ = described(request["KIVInfo"])
            if self.random("refusal", posting).random() >= REFUSED_SHARE:
                return book(request)
            self.ledger.refused.add(posting)
            raise Fault(FINAL_REFUSAL, request["KIVInfo"])  # the report quotes the text, and so names the posting

        def take_report(request):
            self.reports.add((request["Message"], self.round))
            return acknowledge(request)

        self.pms.handlers.update(PostCharge=book_or_refuse, PostPayment=book_or_refuse, InterfaceError=take_report)
