"""Learning who is in house, and telling a till."""
import contextlib
import socket
import statistics
import time

from bench.stage import Cost, Stage
from bench.table import growth, median, ms, row
from peers.http_till import Answer, HttpTill, body
from system.connector_harness import server_device

DEBOUNCE = Cost(0.9)  # the in-house file waits that long for a further change, however many guests there are
FIRST_ROOM = 1000
LOOK_UPS = 400  # of each kind in a round


def synchronise(stage, count):
    """The cost of taking in that many new guests, until the last message that they cause is done."""
    stage.pms.guests.clear()
    for number in range(count):
        stage.pms.add_guest(10000 + number, str(FIRST_ROOM + number), FN="Anna", LN=f"Meier {number}")
    began = stage.now()
    stage.pms.synchronise()
    stage.pms.wait_for("InhouseInquiry")
    stage.wait_for_empty_queue()
    cost = stage.now() - began
    assert stage.value("SELECT count(*) FROM Guests") == count
    return cost


def guests(rounds):
    costs = {200: [], 2000: []}
    for _ in range(rounds):
        for count in costs:
            with Stage() as stage:
                stage.start_exchange()
                costs[count].append((synchronise(stage, count) - DEBOUNCE) / count)
                assert stage.connector.read("INHOUSE.DAT").count(b"<GT>") == count
    yield from growth("synchronising a guest, of 2,000", median(costs[2000]), median(costs[200]), "of 200", 1.2)


class Caller:
    """A till that keeps its connection, so that as little as possible of the time is the stand-ins' own."""

    def __init__(self, stack, guests):
        stage = stack.enter_context(Stage(server_device()))
        stage.start()
        synchronise(stage, guests)
        stage.wait_for_rest()
        self._guests = guests
        self._till = HttpTill(stage.connector.device().port)
        self._connection = stack.enter_context(socket.create_connection(("127.0.0.1", self._till.port)))

    def time(self, function, number):
        """The seconds until the answer begins to arrive, and the answer."""
        room = FIRST_ROOM + number * 7 % self._guests
        request = self._till.request_bytes(function, body(Room=room), number + 1)
        began = time.perf_counter()
        self._connection.sendall(request)
        self._connection.recv(1, socket.MSG_PEEK)
        return time.perf_counter() - began, Answer.read(self._connection)


def lookups(rounds):
    with contextlib.ExitStack() as stack:
        few, many = Caller(stack, 20), Caller(stack, 2000)
        times = {(few, "FindReservationByRoom"): [], (many, "FindReservationByRoom"): [], (many, "Unknown"): []}
        for number in range(rounds * LOOK_UPS):
            for (caller, function), seconds in times.items():
                taken, answer = caller.time(function, number)
                assert (answer.success == 0) == (function != "Unknown"), answer.error
                seconds.append(taken)
    small, large, refusal = map(statistics.median, times.values())
    yield row("FindReservationByRoom, 2,000 guests", ms(large), f"{ms(small)} with 20", large / small, at_most=1.5)
    yield row("  above an error at once", ms(large), f"{ms(refusal)} the error", (large - refusal) * 1000, "ms", 1)
