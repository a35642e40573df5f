"""Speaks to the web GUI as the browser application does: login, calls, websocket. Standard library only.

    page = Browser(port).open_page("admin", "secret")    # login, dashboard, websocket
    page.get("db/pos/outlets/")["data"]                  # JSON routes: get, post, delete
    page.fetch("GET", "export/pos/outlets/").status      # any route: status, headers, body
    page.ask(20)["feature"]                              # sends an event and waits for its answer
    page.wait_for(11)                                    # the oldest such event that has not been taken yet
"""
import base64
import contextlib
import dataclasses
import hashlib
import http.client
import json
import secrets
import socket
import struct
import threading
import urllib.parse

from peers.pms import PATIENCE

API = "/kiv/api/v1/"
TEXT, CLOSE = 1, 8


def sha1(text):
    return hashlib.sha1(text.encode()).hexdigest().upper()


@dataclasses.dataclass
class Answer:
    status: int
    reason: str
    headers: http.client.HTTPMessage
    body: bytes

    def json(self):
        assert self.status == 200, f"{self.status} {self.reason}"
        return json.loads(self.body)


class Browser:
    """A visitor without a session."""

    def __init__(self, port):
        self.port = port
        self._websockets = []

    def close(self):
        for websocket in self._websockets:
            websocket.drop()

    def request(self, method, path, body=None, headers=None):
        """One request on a connection of its own. A late answer is waited for; a redirect is not followed."""
        with contextlib.closing(http.client.HTTPConnection("127.0.0.1", self.port, timeout=PATIENCE)) as connection:
            connection.request(method, path, body, headers or {})
            response = connection.getresponse()
            return Answer(response.status, response.reason, response.headers, response.read())

    def is_served(self):
        with contextlib.suppress(OSError, http.client.HTTPException):
            return self.request("GET", "/kiv/alive").status == 200
        return False

    def challenge(self, name, password, referer=""):
        """Takes the first step of a login, and returns the headers of the second."""
        headers = {"x-kiv-t": secrets.token_hex(8), "Referer": referer}
        salt = self.request("GET", "/kiv/login.json", headers=headers).json()["salt"]["id"]
        return headers | {"x-kiv-i": sha1(salt + base64.b64encode(name.encode()).decode()), "x-kiv-s": sha1(password)}

    def try_login(self, name, password, referer=""):
        return self.request("GET", "/kiv/login.json", headers=self.challenge(name, password, referer)).json()

    def login(self, name, password):
        """A page with a session, and nothing else yet."""
        answer = self.try_login(name, password)
        assert answer["success"], f"{name} cannot log in"
        return Page(self, answer["session"]["id"])

    def open_page(self, name, password):
        page = self.login(name, password)
        page.load_dashboard()
        page.connect()
        return page

    def websocket(self, path, source=None):
        """Opened from the loopback address `source`, when one is given."""
        self._websockets.append(WebSocket(self.port, path, source))
        return self._websockets[-1]


class Page:
    """One session."""

    def __init__(self, browser, session):
        self.browser = browser
        self.session = session
        self.dashboard = self.token = self.peer = self.websocket = None

    def load_dashboard(self):
        self.dashboard = self.get("kiv.json")
        self.token, self.peer = self.dashboard["account"]["token"], self.dashboard["account"]["peer"]
        return self.dashboard

    def connect(self):
        self.websocket = self.browser.websocket(f"/kiv/ws?s={self.session}")
        assert self.websocket.status == 101, self.websocket.status

    # Routes, by their path below the API's root. Further keyword arguments become the query.

    def fetch(self, method, route, body=None, headers=None, **query):
        """A body other than bytes is sent as JSON."""
        if body is not None and not isinstance(body, bytes):
            body = json.dumps(body).encode()
        path = urllib.parse.quote(API + route) + ("?" + urllib.parse.urlencode(query) if query else "")
        return self.browser.request(method, path, body, {"x-kiv-session": self.session, **(headers or {})})

    def get(self, route, **query):
        return self.fetch("GET", route, **query).json()

    def post(self, route, body):
        return self.fetch("POST", route, body).json()

    def upload(self, name, content):
        """The status of the answer."""
        assert b"\r\n--cut" not in content, "a form may not hold its own boundary"
        head = f'--cut\r\nContent-Disposition: form-data; name="file"; filename="{name}"\r\n\r\n'
        return self.fetch("POST", "upload/", head.encode() + content + b"\r\n--cut--\r\n",
                          {"Content-Type": "multipart/form-data; boundary=cut"}).status

    def delete(self, route, body=None):
        return self.fetch("DELETE", route, body).json()

    # Websocket events. Keyword arguments are the message's members.

    def send(self, event, **members):
        self.websocket.send(json.dumps({"event": event, "s": self.session, "t": self.token, **members}))

    def wait_for(self, event, **members):
        return self.websocket.wait_for(event, **members)

    def ask(self, event, **members):
        self.send(event, **members)
        return self.wait_for(event)

    def received(self, event):
        """All such events that have not been taken, once the program has handled everything this page has sent."""
        self.ask(20)
        return self.websocket.take_all(event)


class WebSocket:
    """A thread collects the messages as they arrive."""

    def __init__(self, port, path, source=None):
        self.history = []  # every message
        self._untaken = []
        self._arrived = threading.Condition()
        self._socket = socket.create_connection(("127.0.0.1", port), PATIENCE, (source, 0) if source else None)
        self._socket.sendall(f"GET {path} HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                             f"Sec-WebSocket-Key: {base64.b64encode(secrets.token_bytes(16)).decode()}\r\n"
                             "Sec-WebSocket-Version: 13\r\n\r\n".encode())
        self._input = self._socket.makefile("rb")
        self.status = int(self._input.readline().split()[1])
        http.client.parse_headers(self._input)
        self._socket.settimeout(None)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def send(self, text, opcode=TEXT):
        payload = text.encode()
        size = len(payload)
        length = (bytes([0x80 | size]) if size < 126 else
                  struct.pack(">BH", 0x80 | 126, size) if size < 1 << 16 else struct.pack(">BQ", 0x80 | 127, size))
        mask = secrets.token_bytes(4)
        self._socket.sendall(bytes([0x80 | opcode]) + length + mask +
                             bytes(byte ^ mask[index % 4] for index, byte in enumerate(payload)))

    def close(self):
        self.send("", CLOSE)
        self.drop()

    def drop(self):
        """Ends the connection without a close frame."""
        with contextlib.suppress(OSError):
            self._socket.shutdown(socket.SHUT_RDWR)
        self._reader.join()
        self._input.close()
        self._socket.close()

    def is_closed_by_peer(self):
        """Waits for the program to close the connection, and says whether it did."""
        self._reader.join(PATIENCE)
        return not self._reader.is_alive()

    def wait_for(self, event, **members):
        """Takes the oldest message of that event with those members."""
        def find():
            return next((m for m in self._untaken if (members | {"event": event}).items() <= m.items()), None)

        with self._arrived:
            message = self._arrived.wait_for(find, PATIENCE)
            assert message, f"waited in vain for event {event} {members}; not taken: {self._untaken}"
            self._untaken.remove(message)
            return message

    def take_all(self, event):
        with self._arrived:
            taken = [message for message in self._untaken if message["event"] == event]
            self._untaken = [message for message in self._untaken if message["event"] != event]
            return taken

    def _read(self):
        with contextlib.suppress(OSError):
            while len(head := self._input.read(2)) == 2:
                size = head[1]
                if size >= 126:
                    size = int.from_bytes(self._input.read(2 if size == 126 else 8), "big")
                payload = self._input.read(size)
                if head[0] & 0xf == TEXT and len(payload) == size:
                    with self._arrived:
                        self.history.append(json.loads(payload))
                        self._untaken.append(self.history[-1])
                        self._arrived.notify_all()
