"""The frames of the connector link, for the stand-in connector."""
import dataclasses
import re

ACK, NAK, TRIGGER, JSON_REQUEST, JSON_MESSAGE = 10, 20, 30, 40, 41
DATA, DELIVERED, REFUSED, COMMAND = 50, 51, 52, 53
CONNECTED, DISCONNECTED, DEVICE_ERROR, SETUP, ACTIVATED = 60, 61, 69, 70, 71
OPEN_HANDLE, CLOSE_HANDLE, RESET, GOING_DOWN = 80, 81, 90, 91
ERROR = 1000  # plus the type that is refused

_CONTENT = rb"(?:[^\x01-\x07\x10]++|\x10.)*+"
_FRAME = re.compile(rb"\x01(%b)\x07(%b)(?:\x07(%b))?\x02\x03((?:\x05%b\x06%b)*+)\x07?(%b)\x04" % ((_CONTENT,) * 6), re.S)
_KEY = re.compile(rb"\x05(%b)\x06(%b)" % (_CONTENT, _CONTENT), re.S)
_UP_TO_END = re.compile(rb"(?:[^\x04\x10]++|\x10.)*+", re.S)


def _escape(content):
    return re.sub(rb"[\x01-\x07\x10]", b"\x10\\g<0>", content)


def _unescape(content):
    return re.sub(rb"\x10(.)", rb"\1", content, flags=re.S)


@dataclasses.dataclass
class Frame:
    type: int
    gid: int
    sid: int = 0
    keys: dict = dataclasses.field(default_factory=dict)
    data: bytes = b""

    def encode(self):
        numbers = [self.type, self.gid] + ([self.sid] if self.sid else [])
        header = b"\x07".join(_escape(n.to_bytes(max((n.bit_length() + 7) // 8, 1), "big")) for n in numbers)
        keys = b"".join(b"\x05%b\x06%b" % (_escape(key.encode()), _escape(str(value).encode()))
                        for key, value in self.keys.items())
        return b"\x01%b\x02\x03%b%b%b\x04" % (header, keys, b"\x07" if keys and self.data else b"", _escape(self.data))

    @classmethod
    def decode(cls, raw):
        """Strict, because the program must never send anything else."""
        match = _FRAME.fullmatch(raw)
        assert match, f"the program sent a malformed frame: {raw[:200]!r}"
        *numbers, keys, data = match.groups(b"")
        return cls(*(int.from_bytes(_unescape(number), "big") for number in numbers),
                   {_unescape(key).decode(): _unescape(value).decode() for key, value in _KEY.findall(keys)},
                   _unescape(data))


def read_frames(blocks):
    """The frames in a stream of byte blocks."""
    pending, scanned = b"", 0
    for block in blocks:
        pending += block
        while pending[(scanned := _UP_TO_END.match(pending, scanned).end()):scanned + 1] == b"\x04":
            yield Frame.decode(pending[:scanned + 1])
            pending, scanned = pending[scanned + 1:], 0
