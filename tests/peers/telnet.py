"""A small telnet client for the admin console. It negotiates nothing, and shows what a person would see.

    with Telnet(port) as console:
        console.log_in("support", "secret")
        assert "activated" in console.run("dir")
"""
import re
import socket

from peers.pms import PATIENCE

IAC, DONT, DO, WONT, WILL, SB, BREAK, SE = 255, 254, 253, 252, 251, 250, 243, 240
ECHO, SUPPRESS_GO_AHEAD, WINDOW_SIZE = 1, 3, 31

PROMPT = rb"\x1b\[38;5;117m[^\x1b]* # \x1b\[38;5;15m"
_INVISIBLE = re.compile(rb"\xff[\xfb-\xfe].|\x1b\[[0-9;?]*[A-Za-z]|[\0\r]", re.DOTALL)


def visible(data):
    """The text without telnet commands, escape sequences, padding and carriage returns."""
    return _INVISIBLE.sub(b"", data).decode(errors="replace")


def window_size(columns, rows=24):
    return bytes([IAC, SB, WINDOW_SIZE]) + columns.to_bytes(2, "big") + rows.to_bytes(2, "big") + bytes([IAC, SE])


class Telnet:
    def __init__(self, port, source="127.0.0.1"):
        self.socket = socket.create_connection(("127.0.0.1", port), PATIENCE, (source, 0))
        self.socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.prompt = None  # the last one, such as "7@orvan:/sql/ # "
        self.raw = b""  # the bytes of the last answer
        self._unread = b""

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def close(self):
        self.socket.close()

    def send(self, data):
        """Bytes go as they are, a text as a line."""
        self.socket.sendall(data if isinstance(data, bytes) else data.encode() + b"\r\n")

    def read_until(self, pattern):
        """The bytes up to the end of the first match of a regular expression."""
        while not (match := re.search(pattern, self._unread)):
            block = self.socket.recv(1 << 16)
            assert block, f"the console hung up before {pattern!r}, after {self._unread[-300:]!r}"
            self._unread += block
        self.raw, self._unread = self._unread[:match.end()], self._unread[match.end():]
        return self.raw

    def read_to_end(self):
        """What comes until the console hangs up."""
        try:
            while block := self.socket.recv(1 << 16):
                self._unread += block
        except ConnectionResetError:
            pass
        return self._unread

    def answer(self):
        """The visible text before the next prompt."""
        raw = self.read_until(PROMPT)
        start = re.search(PROMPT, raw).start()
        self.prompt = visible(raw[start:])
        return visible(raw[:start])

    def run(self, *lines):
        """Runs the commands, and returns the last one's answer."""
        for line in lines:
            self.send(line)
            text = self.answer()
        return text

    def give_login(self, user, password):
        self.read_until(b"user: ")
        self.send(user)
        self.read_until(b"password: ")
        self.send(password)

    def log_in(self, user, password):
        self.give_login(user, password)
        self.answer()
        return self
