"""A stand-in for the PMS: it keeps guests and bills, records every request, misbehaves on demand and calls back.

    with Pms() as pms:                        # listens on pms.port
        pms.add_guest(4711, "101", LN="Meier")
        pms.drop_next_reply("PostCharge")
        first, second = pms.wait_for("PostCharge", count=2)

What it answers is the table `Pms.handlers`: function name -> callable(request) that returns XML (see `element`) or
raises `Fault`. The methods marked `@answers` fill it; a test may replace or add entries.
"""
import collections
import dataclasses
import datetime
import http.client
import itertools
import re
import socket
import socketserver
import threading
import time
from decimal import Decimal
from xml.etree import ElementTree
from xml.sax.saxutils import escape

PATIENCE = 60  # seconds; only a failing test waits that long
NAMESPACE = "http://schemas.xmlsoap.org/soap/envelope/"
BUSY = 99990
PASSER_BY = -1  # the reservation number of postings without a guest


def element(name, *children, **fields):
    """XML text: one child for each field (a list repeats it), then the `children`, which are XML already."""
    values = [(key, item) for key, value in fields.items() for item in (value if isinstance(value, list) else [value])]
    content = "".join(f"<{key}>{escape(str(value))}</{key}>" for key, value in values) + "".join(children)
    return f"<{name}>{content}</{name}>"


def envelope(content):
    return (f'<?xml version="1.0"?>\r\n<SOAP-ENV:Envelope xmlns:SOAP-ENV="{NAMESPACE}">'
            f"<SOAP-ENV:Body>{content}</SOAP-ENV:Body></SOAP-ENV:Envelope>")


class Fault(Exception):
    """Raised by a handler to answer with a SOAP fault."""

    def __init__(self, code, text=""):
        super().__init__(code, text)
        self.xml = element("SOAP-ENV:Fault", faultcode=code, faultstring=text)


class Soap:
    """The first element in a SOAP body. `soap["TAN"]` is a child's text, `soap["Parameters/TAN"]` a grandchild's."""

    def __init__(self, body, encoding, headers=None):
        self.body = body
        self.headers = headers
        # The login's element "#Orders" is not well-formed XML.
        text = re.sub(r"<(/?)#", r"<\1_.", body.decode(encoding, errors="replace"))
        text = re.sub(r"&(?!#|(?:lt|gt|amp|quot|apos);)", "&amp;", text)  # the PMS takes bare ampersands
        self.root = ElementTree.fromstring(text).find(f"{{{NAMESPACE}}}Body/*")
        self.function = None if self.root is None else self.root.tag.rpartition("}")[2]

    @property
    def fields(self):
        """The children as (name, text), in order."""
        return [(child.tag.replace("_.", "#"), child.text or "") for child in self.root]

    def all(self, name):
        return [child.text or "" for child in self.root.findall(name.replace("#", "_."))]

    def get(self, name, default=None):
        return next(iter(self.all(name)), default)

    def __getitem__(self, name):
        if name not in self:
            raise KeyError(f"no {name} in {self!r}")
        return self.get(name)

    def __contains__(self, name):
        return bool(self.all(name))

    def __repr__(self):
        return "(empty body)" if self.root is None else f"{self.function}{self.fields}"


@dataclasses.dataclass
class Guest:
    resno: int
    room: str
    hotel: int
    room_type: int
    flags: dict  # by their two-letter codes: LN is the last name, FN the first


@dataclasses.dataclass
class Booking:
    ref: int
    resno: int
    amount: Decimal  # the price times the quantity
    request: Soap

    @property
    def is_payment(self):
        return self.request.function == "PostPayment"


def answers(*functions):
    """Marks a method of `Pms` as the handler of these SOAP functions."""

    def mark(method):
        method.functions = functions
        return method

    return mark


class Pms:
    def __init__(self, encoding="cp1252"):
        self.encoding = encoding
        self.release = "21.100"
        self.business_date = datetime.date.today().strftime("%Y%m%d")
        self.guests = {}  # those in house, by reservation number
        self.profiles = []  # each a dictionary of its fields
        self.bookings = []
        self.requests = []
        self.probes = 0  # how often it was asked, as a function server, whether it is alive
        self.station_port = None  # of the program's SOAP server, as told by the last login
        self.keep_alive = False  # answers ask for the connection to stay, and it stays until the program closes it
        self.chunked = False  # answers, and calls of the program, come in chunks
        self.most_connections = 0  # the most that were open at once
        self.handlers = {function: getattr(self, name) for name in dir(type(self))
                         for function in getattr(getattr(type(self), name), "functions", ())}

        self._changed = threading.Condition()  # guards all state; handlers run under it
        self._mishaps = collections.defaultdict(collections.deque)
        self._booked = {}  # by transaction number
        self._held = set()
        self._tans = itertools.count(1001)
        self._reservations = itertools.count(900001)
        self._connections = set()
        self._server = None
        self._jam = []  # the connections that fill the backlog of a listener that never accepts

        # Bound but never listening: it keeps the port ours while the PMS is away.
        self._placeholder = self._bind(0)
        self.port = self._placeholder.getsockname()[1]
        self.come_back()

    @staticmethod
    def _bind(port):
        placeholder = socket.socket()
        placeholder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        placeholder.bind(("127.0.0.1", port))
        return placeholder

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def close(self):
        self.go_away()
        self._unjam()
        self._placeholder.close()

    # Guests and bills

    def add_guest(self, resno, room, hotel=1, room_type=0, **flags):
        """Puts a guest in house without telling the program."""
        with self._changed:
            self.guests[resno] = Guest(resno, room, hotel, room_type, flags)
            return self.guests[resno]

    def remove_guest(self, resno):
        with self._changed:
            return self.guests.pop(resno)

    def bill(self, resno):
        with self._changed:
            return [booking for booking in self.bookings if booking.resno == resno]

    # Watching

    def received(self, function, **fields):
        """The requests so far for that function whose children have these texts."""
        with self._changed:
            return [request for request in self.requests if request.function == function
                    and all(request.get(name) == str(text) for name, text in fields.items())]

    def wait_until(self, condition, what="the condition"):
        """Waits until `condition()`, a question about this PMS, holds."""
        with self._changed:
            if not self._changed.wait_for(condition, PATIENCE):
                raise AssertionError(f"the PMS waited in vain for {what}; last requests: {self.requests[-10:]}")

    def wait_for(self, function, count=1, **fields):
        """The first `count` such requests, as a list, once they have arrived. Earlier ones count too."""
        self.wait_until(lambda: len(self.received(function, **fields)) >= count, f"{count} x {function} {fields}")
        return self.received(function, **fields)[:count]

    def wait_for_bookings(self, count):
        self.wait_until(lambda: len(self.bookings) >= count, f"{count} bookings")
        return list(self.bookings)

    # Misbehaving. The mishaps of one function happen in the order in which they were ordered.

    def drop_next_reply(self, function, times=1):
        """Carries the request out, then closes the connection without a word."""
        def mishap(request):
            self._answer(request)

        self._plan(function, mishap, times)

    def drop_next_request(self, function, times=1):
        """Closes the connection without carrying the request out."""
        self._plan(function, lambda _: None, times)

    def answer_half_next(self, function, times=1):
        """Carries the request out and sends half of the answer, then nothing, with the connection open for as long as
        the program keeps it."""
        def mishap(request):
            answer = self._answer(request)
            return _Stalled(answer[:len(answer) // 2])

        self._plan(function, mishap, times)

    def before_next(self, function, action, times=1):
        """Calls `action()`, then answers as usual."""
        def mishap(request):
            action()
            return self._answer(request)

        self._plan(function, mishap, times)

    def refuse_next(self, function, code, text="refused", times=1):
        self._plan(function, lambda _: self._response(envelope(Fault(code, text).xml)), times)

    def be_busy(self, function, times=1):
        self.refuse_next(function, BUSY, "busy", times)

    def answer_next_altered(self, function, alter, times=1):
        """Carries the request out and answers with the header that `alter` (bytes to bytes) makes of the usual one."""
        def mishap(request):
            head, _, body = self._answer(request).partition(b"\r\n\r\n")
            return alter(head) + b"\r\n\r\n" + body

        self._plan(function, mishap, times)

    def answer_next(self, function, body, status=200, times=1):
        """Answers with this HTTP status and body (text; see `envelope`) and carries nothing out."""
        self._plan(function, lambda _: self._response(body, status), times)

    def answer_next_raw(self, function, answer, times=1):
        """Answers with these bytes as they stand and carries nothing out."""
        self._plan(function, lambda _: answer, times)

    def answer_late_without_length(self, function, delay=0.2, times=1):
        """Carries the request out and sends the header of the answer without a Content-Length, the body `delay`
        seconds later, and closes the connection."""
        def mishap(request):
            head, _, body = self._answer(request).partition(b"\r\n\r\n")
            head = re.sub(rb"\r\nContent-Length: \d+", b"", head)
            return _Paced([(0, head + b"\r\n\r\n"), (delay, body)])

        self._plan(function, mishap, times)

    def trickle_next(self, function, interval=0.5, times=1):
        """Carries the request out and sends a chunked answer up to its last chunk, then a trailer line every
        `interval` seconds, for as long as the program keeps the connection."""
        def mishap(request):
            head, _, body = self._answer(request).partition(b"\r\n\r\n")
            head = re.sub(rb"Content-Length: \d+", b"Transfer-Encoding: chunked", head)
            start = head + b"\r\n\r\n" + _chunks(body)[:-2]  # without the empty line that ends the trailer
            return _Paced([(0, start)] + [(interval, b"X-Wait: 1\r\n")] * 100_000)

        self._plan(function, mishap, times)

    def behave(self):
        """Forgets the mishaps that have not happened yet."""
        with self._changed:
            self._mishaps.clear()

    def hold(self, function):
        """Carries these requests out but stays silent, with the connection open, until `resume`."""
        with self._changed:
            self._held.add(function)

    def resume(self, function):
        with self._changed:
            self._held.discard(function)
            self._changed.notify_all()

    def go_away(self):
        """Refuses connections and cuts the open ones."""
        with self._changed:
            server, self._server = self._server, None
            for connection in self._connections:
                _cut(connection)
            self._changed.notify_all()
        if server:
            server.stop()

    def stop_accepting(self):
        """Goes away, but listens without ever accepting, with a full backlog: a connect hangs until it times out."""
        self.go_away()
        with self._changed:
            if self._jam:
                return
            self._placeholder.listen(0)
            # The backlog has one place, which these take unless the program was first; the others wait behind it.
            for _ in range(3):
                waiting = socket.socket()
                waiting.setblocking(False)
                waiting.connect_ex(("127.0.0.1", self.port))
                self._jam.append(waiting)

    def come_back(self):
        self._unjam()
        with self._changed:
            self._server = self._server or _Server(self)

    def _unjam(self):
        with self._changed:
            jam, self._jam = self._jam, []
            if not jam:
                return
            for connection in jam:
                connection.close()
            # A socket that has listened cannot stop, so another one keeps the port.
            self._placeholder.close()
            self._placeholder = self._bind(self.port)

    # Calling the program

    def http(self, method, path, body=None, headers=None):
        """One HTTP request to the program's SOAP server; the response has its content in `body`."""
        self.wait_until(lambda: self.station_port, "a login")
        connection = http.client.HTTPConnection("127.0.0.1", self.station_port, timeout=PATIENCE)
        try:
            if self.chunked and body:
                connection.request(method, path, iter([body[:len(body) // 2], body[len(body) // 2:]]), headers or {},
                                   encode_chunked=True)
            else:
                connection.request(method, path, body, headers or {})
            response = connection.getresponse()
            response.body = response.read()
            return response
        finally:
            connection.close()

    def call(self, function, *children, **fields):
        """Calls a SOAP function of the program. Raises `Fault` when that is the answer."""
        body = envelope(element(function, *children, **fields)).encode(self.encoding)
        response = self.http("POST", "/pp_soap", body, {"SOAPAction": f'"{function}"', "Content-Type": "text/xml"})
        assert response.status == 200, f"{function} was answered with status {response.status}"
        reply = Soap(response.body, self.encoding)
        if reply.function == "Fault":
            raise Fault(int(reply["faultcode"]), reply["faultstring"])
        return reply

    def check_in(self, resno, room, hotel=1, room_type=0, **flags):
        """Puts a guest in house, or moves one, and tells the program."""
        self.announce(self.add_guest(resno, room, hotel, room_type, **flags), check=1)

    def check_out(self, resno):
        self.announce(self.remove_guest(resno), check=0)

    def synchronise(self):
        """Asks the program to fetch the list of guests in house."""
        self.call("SyncStatus")

    def announce(self, guest, check):
        """Tells the program of a check-in (1) or a check-out (0), and changes nothing here."""
        self.call("AuthorizationSwitch", element("AuthorizationInfo", ResNo=guest.resno, LornHotel=guest.hotel,
                                                 RoomNo=guest.room, RoomType=guest.room_type, Check=check, StationID=1))

    # The handlers

    @answers("KIVLogin")
    def _login(self, request):
        self.station_port = int(request["Port"])
        return element("KIVLoginResult", Release=self.release)

    @answers("KIVLogout", "DispatchSOAPCall", "RoomDetails", "PayTVInvoice", "UpdateGuestKeys", "RemoveGuestKeys")
    def _empty_result(self, request):
        return element(request.function + "Result")

    @answers("InterfaceError", "WakeupCall", "GuestMessageInquiry", "kiv_PostingReservation_CO",
             "AdjustAccountingAmount", "SummarizeToPackage", "WakeupAdd", "WakeupChange", "GuestMessageStatus",
             "kiv_SetVoicebox", "GuestFlagsModify", "RoomStatus", "RoomStatusInquiry", "ReservationCheckin")
    def _acknowledge(self, request):
        return element(request.function)

    @answers("InhouseInquiry")
    def _list_guests(self, request):
        listed = [element("Reservation", ResNo=guest.resno, Room=guest.room, RoomType=guest.room_type,
                          **_asked_flags(guest, request))
                  for guest in self.guests.values() if guest.hotel == int(request["LornHotel"])]
        return element("InhouseInquiry", *listed, LornDate=self.business_date)

    @answers("GuestInquiry")
    def _describe_guest(self, request):
        guest = self.guests.get(int(request["ResNo"]))
        if not guest:
            return element("GuestInquiry", Note="ResNo_NotExist")
        return element("GuestInquiry", ResNo=guest.resno, Room=guest.room, **_asked_flags(guest, request))

    @answers("SearchProfiles")
    def _search_profiles(self, request):
        # The name comes as the till wrote it, in UTF-8, which the envelope declares by declaring nothing.
        asked = Soap(request.body, "utf-8").fields
        found = [profile for profile in self.profiles if all(str(profile.get(name)) == text for name, text in asked)]
        return element("SearchProfilesResult", *(element("Profile", **profile) for profile in found))

    @answers("ValidResNo")
    def _validate(self, request):
        return element("ValidResNo", State=int(int(request["ResNo"]) in self.guests))

    @answers("RoomOccupation", "ExtensionOccupation")
    def _list_occupants(self, request):
        room = request.get("Room", request.get("Extension"))  # a room's extension has the room's number
        return element(request.function, ResNo=[guest.resno for guest in self.guests.values()
                                                if (guest.hotel, guest.room) == (int(request["LornHotel"]), room)])

    @answers("GetNewTAN")
    def _issue_tan(self, _):
        return element("GetNewTAN", TAN=next(self._tans))

    @answers("kiv_PostingReservation_Create")
    def _create_reservation(self, request):
        return element(request.function, ResNo=next(self._reservations))

    @answers("PostCharge", "PostPayment")
    def _post(self, request):
        """A transaction number that comes again is booked once and gets its first reference again."""
        booking = self._booked.get(request["TAN"])
        if not booking:
            price = Decimal(request.get("Amount", request.get("AmountLocal", "0")).replace(",", "."))
            booking = Booking(len(self.bookings) + 1, int(request["ResNo"]), price * int(request.get("Quantity", 1)),
                              request)
            self.bookings.append(booking)
            self._booked[request["TAN"]] = booking
        return element(request.function + "Result", Ref=booking.ref)

    # Serving

    def _plan(self, function, mishap, times):
        with self._changed:
            self._mishaps[function].extend([mishap] * times)

    def _response(self, text, status=200):
        body = text.encode(self.encoding, errors="xmlcharrefreplace")
        length = "Transfer-Encoding: chunked" if self.chunked else f"Content-Length: {len(body)}"
        connection = "keep-alive" if self.keep_alive else "close"
        head = (f"HTTP/1.1 {status} {http.client.responses[status]}\r\nContent-Type: text/xml\r\n"
                f"{length}\r\nConnection: {connection}\r\n\r\n")
        return head.encode() + (_chunks(body) if self.chunked else body)

    def _answer(self, request):
        try:
            if request.function not in self.handlers:
                raise Fault(1002, f"unknown function {request.function}")
            return self._response(envelope(self.handlers[request.function](request)))
        except Fault as fault:
            return self._response(envelope(fault.xml))

    def _serve(self, connection, request_line, headers, body):
        """The bytes to send back, or None."""
        with self._changed:
            self._changed.notify_all()  # the waiters look again when the lock is released
            server = self._server
            if not server or connection not in self._connections:
                return None
            if request_line.startswith(b"GET /pp_alive "):
                self.probes += 1
                return b"Still Alive"

            request = Soap(body, self.encoding, headers)
            self.requests.append(request)
            mishaps = self._mishaps[request.function]
            reply = (mishaps.popleft() if mishaps else self._answer)(request)
            self._changed.wait_for(lambda: request.function not in self._held or self._server is not server)
            return reply


class _Stalled(bytes):
    """The bytes of an answer after which the connection falls silent."""


class _Paced(list):
    """An answer in pieces, each (seconds to wait before it, bytes); the connection stays while the program keeps it."""


def _chunks(body, size=7):
    """The body in chunks of `size` bytes, with the last chunk and the empty line that ends the trailer."""
    pieces = [body[at:at + size] for at in range(0, len(body), size)]
    return b"".join(b"%x\r\n%s\r\n" % (len(piece), piece) for piece in pieces) + b"0\r\n\r\n"


def _asked_flags(guest, request):
    flags = {"RN": guest.resno, **guest.flags}
    return {code: flags[code] for code in request.all("Flag") if code in flags}


def _cut(connection):
    try:
        connection.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass  # the other side was first


class _Connection(socketserver.StreamRequestHandler):
    def handle(self):
        pms = self.server.pms
        with pms._changed:
            if pms._server is not self.server:
                return
            pms._connections.add(self.connection)
            pms.most_connections = max(pms.most_connections, len(pms._connections))
        try:
            request_line = self.rfile.readline()
            headers = http.client.parse_headers(self.rfile)
            length = int(headers.get("Content-Length", 0))
            body = self.rfile.read(length)
            if request_line and len(body) == length and (body or request_line.startswith(b"GET")):
                reply = pms._serve(self.connection, request_line, headers, body)
                for delay, piece in reply if isinstance(reply, _Paced) else [(0, reply or b"")]:
                    time.sleep(delay)
                    self.wfile.write(piece)
                    self.wfile.flush()
                if isinstance(reply, _Stalled) or (pms.keep_alive and not isinstance(reply, _Paced)):
                    self.rfile.read()  # until the program closes the connection
        except (ConnectionError, BrokenPipeError):
            pass  # the program was stopped or killed, or closed the connection
        finally:
            with pms._changed:
                pms._connections.discard(self.connection)


class _Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True
    request_queue_size = 128

    def __init__(self, pms):
        super().__init__(("127.0.0.1", pms.port), _Connection)
        self.pms = pms
        threading.Thread(target=self.serve_forever, args=(0.02,), daemon=True).start()

    def stop(self):
        self.shutdown()
        self.server_close()
