"""Receipts on their way into the queue, and postings on their way out."""
import dataclasses
import subprocess
import tempfile
import threading
import time

from bench.stage import PATIENCE, Cost, Stage, sales
from bench.table import growth, median, ms, row
from peers.connector import MOVE
from peers.pms import Pms
from system.exchange_harness import PICK_UP
from system.harness import EXECUTABLE

BARE_LOOP = EXECUTABLE.parent / "bench/bare_loop"
TIMED = 1000  # postings; the backlog has its nominal size halfway through them
WARM_UP = 300  # postings before those, in which the write-ahead log grows to its lasting size
STORED_REPLIES = "GetNewTAN", "PostCharge"  # what exactly-once booking must commit


class Window:
    """Reads a gauge as the PMS books the posting before the timed ones, and the last of them."""

    def __init__(self, pms, gauge):
        self._readings = []
        self._closed = threading.Event()
        book = pms.handlers["PostCharge"]

        def watch(request):
            reply = book(request)
            if len(pms.bookings) in (WARM_UP, WARM_UP + TIMED):
                self._readings.append(gauge())
            if len(self._readings) == 2:
                self._closed.set()
            return reply

        pms.handlers["PostCharge"] = watch

    def per_posting(self):
        assert self._closed.wait(PATIENCE), "the postings did not arrive"
        return [(last - first) / TIMED for first, last in zip(*self._readings)]


@dataclasses.dataclass
class Drain:
    cost: Cost
    round_trips: float
    commits: float
    peak_megabytes: float
    requests: list


def store_backlog(stage, count):
    """Has the program pick up a file while the PMS keeps it from booking. The cost of that, from the first command."""
    began = []
    stage.pms.hold("GetNewTAN")
    stage.connector.after_next(MOVE, lambda: began.append(stage.now()), ref=PICK_UP)
    stage.till.deliver_bytes(sales(count))
    stage.wait_for_pick_up()
    stored = stage.now()
    stage.wait_for_rest()
    assert stage.value("SELECT count(*) FROM 'Pending.Postings'") == count
    return Cost(stored.wall, stage.now().processor) - began[0]


def drain(waiting):
    with Stage() as stage:
        stage.start_exchange()
        store_backlog(stage, WARM_UP + waiting + TIMED // 2)
        peak = stage.megabytes("VmHWM")

        # Receipts are spread over several queues.
        stage.program.kill()
        stage.program.query("UPDATE Messages SET QueueClient=1")
        earlier = len(stage.pms.requests)
        stage.start()
        window = Window(stage.pms, lambda: (stage.now(), len(stage.pms.requests), stage.commits()))
        stage.pms.resume("GetNewTAN")
        return Drain(*window.per_posting(), max(peak, stage.megabytes("VmHWM")), stage.pms.requests[earlier:])


def replay(requests, directory):
    """The time per posting of the bare loop, which sends these requests of the program once more."""
    steps = []
    for request in requests:
        head = "".join(f"{name}: {value}\r\n" for name, value in request.headers.items())
        data = f"POST / HTTP/1.1\r\n{head}\r\n".encode() + request.body
        steps.append(b"%d %d\n%b" % (len(data), request.function in STORED_REPLIES, data))
    with Pms() as pms:
        window = Window(pms, lambda: [Cost(time.perf_counter())])
        subprocess.run([BARE_LOOP, f"{directory}/floor.db", str(pms.port)], input=b"".join(steps), check=True)
        return window.per_posting()[0]


def postings(rounds):
    small, floor, large = [], [], []
    for _ in range(rounds):
        small.append(drain(1000))
        with tempfile.TemporaryDirectory() as directory:
            floor.append(replay(small[-1].requests, directory))
        large.append(drain(20000))
        requests = [request.function for request in small[-1].requests]
        small[-1].requests = large[-1].requests = None

    cost, bare = median([each.cost for each in small]), median(floor).wall
    stored = sum(map(requests.count, STORED_REPLIES)) / requests.count("PostCharge")
    yield row("draining one queue, a posting", ms(cost.wall), f"{ms(bare)} bare loop", bare / cost.wall, at_least=0.7)
    yield row("  round trips", f"{small[-1].round_trips:.2f}", "the same, replayed")
    yield row("  synced commits", f"{small[-1].commits:.2f}", f"{stored:.2f} bare loop")
    yield from growth("a posting with 20,000 waiting", median([each.cost for each in large]), cost, "with 1,000", 1.2)
    peak, small_peak = (max(each.peak_megabytes for each in case) for case in (large, small))
    yield row("peak memory with 20,000 waiting", f"{peak:.1f} MB", f"{small_peak:.1f} MB with 1,000", peak, "MB", 100)


def receipts(rounds):
    costs = {500: [], 10000: []}
    for _ in range(rounds):
        for count in costs:
            with Stage() as stage:
                stage.start_exchange()
                stage.wait_for_rest()
                costs[count].append(store_backlog(stage, count) / count)
    yield from growth("a receipt in a file of 10,000", median(costs[10000]), median(costs[500]), "in one of 500", 1.2)


def flow(_):
    # In the first half the posted items fill SQLite's page cache of 2 MB.
    files, warm, size = 32, 16, 500
    megabytes = []
    with Stage() as stage:
        stage.start_exchange()
        for number in range(files):
            stage.till.deliver_bytes(sales(size, first=1 + number * size))
            stage.wait_for_pick_up()
            stage.wait_for_empty_queue()
            megabytes.append(stage.megabytes())
        assert len(stage.pms.bookings) == files * size
    early, late = max(megabytes[:warm]), max(megabytes[warm:])
    yield row(f"memory after {files * size:,} receipts", f"{late:.1f} MB", f"{early:.1f} MB after {warm * size:,}",
              late / early, at_most=1.1)
