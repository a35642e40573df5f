"""A till that calls the function server with an ordinary HTTP client.

    answer = HttpTill(port, source=3).call("FindReservationByRoom", body(Room="101"))
    answer.success, answer.headers["Transaction"], answer.texts("Reservation/ResNo")
"""
import contextlib
import http.client
import itertools
from xml.etree import ElementTree

from peers.pms import PATIENCE, element


def body(*children, **fields):
    return element("Body", *children, **fields)


def invoice(*amounts, resno, **fields):
    """The body of an invoice with one sale for each whole amount, all transferred to a guest."""
    sales = [element("Item", Type="revenue", TotalAmount=amount, Productgroup=1, TaxClassification=1)
             for amount in amounts]
    return body(*sales, element("Item", Type="payment", TotalAmount=sum(amounts), ResNo=resno),
                Creation="20240701123000", Outlet=1, User=1, **fields)


class Answer:
    def __init__(self, response):
        self.status = response.status
        self.headers = dict(response.headers)
        self.success = int(self.headers["Success"])
        # An acknowledgement announces no length, and the connection stays open.
        self.body = response.read() if "Content-length" in self.headers else b""

    @classmethod
    def read(cls, connection):
        """The next answer on a plain socket."""
        with contextlib.closing(http.client.HTTPResponse(connection)) as response:
            response.begin()
            return cls(response)

    def texts(self, path):
        return [node.text for node in ElementTree.fromstring(self.body.decode("cp1252")).findall(path)]

    @property
    def error(self):
        return self.success, *self.texts("Errortext")


class HttpTill:
    def __init__(self, port, source=1, patience=PATIENCE):
        self.port = port
        self.source = source
        self.patience = patience
        self._transactions = itertools.count(1)

    def call(self, function, content, **headers):
        """One request on a connection of its own. A header that is given as None is left out."""
        headers = {"Transaction": next(self._transactions), "TransactionSource": self.source, **headers}
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=self.patience)
        with contextlib.closing(connection):
            connection.request("POST", "/" + function, content.encode("cp1252"),
                               {name: str(value) for name, value in headers.items() if value is not None})
            with connection.getresponse() as response:
                return Answer(response)

    def request_bytes(self, function, content, transaction):
        content = content.encode("cp1252")
        return (f"POST /{function} HTTP/1.1\r\nTransaction: {transaction}\r\nTransactionSource: {self.source}\r\n"
                f"Content-Length: {len(content)}\r\n\r\n").encode() + content
