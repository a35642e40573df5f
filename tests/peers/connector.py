"""A stand-in for the connector: it hosts the program's devices, records what it is asked, and misbehaves on demand.

    with Connector() as connector:            # listens on connector.port
        connector.fail_next(MOVE, DENIED, ref=257)
        connector.put("POSTINGS.DAT", b"...")  # into connector.directory, which the program knows as "c:/tmp/"
        connector.wait_for(DELETE)
        port = connector.device().port        # of a socket-server device, once it is set up

A file device works on a real directory, and a socket-server device on a real port.
"""
import contextlib
import dataclasses
import json
import os
import socket
import tempfile
import threading
import time
import traceback
import zlib
from pathlib import Path
from xml.etree import ElementTree

from peers import connector_frames as frames
from peers.connector_devices import (  # noqa: F401 (the names of commands and errors are for the tests, too)
    BAD_HANDLE, CLOSE, DELETE, DENIED, DISK_FULL, EXISTS, IN_USE, LIST, MONITOR, MOVE, NO_FILE, NO_PATH, OPEN, READ,
    WRITE, Failure, blocks_of, create_device, cut, spawn)
from peers.pms import PATIENCE

RESTART_TRIGGER = 2
UNKNOWN_SESSION = 301


class Command(dict):
    """The fields of a file command, in order. A write has "fileno" and `data`."""

    def __init__(self, command_id, fields, data=b""):
        super().__init__(fields)
        self.id = command_id
        self.data = data

    def matches(self, command_id, fields):
        return self.id == command_id and all(self.get(name) == str(text) for name, text in fields.items())


@dataclasses.dataclass
class _Mishap:
    command: object = None
    fields: dict = None
    before: object = None  # called before the command is carried out
    after: object = None  # called between that and the reply
    execute: bool = True
    reply: bool = True
    error: int = 0
    corrupt: bool = False
    pretend: bool = False  # answer as if carried out
    leave_out: tuple = ()  # fields left out of the reply


class Connector:
    def __init__(self, directory=None, remote_path="c:/tmp/", cid=1):
        self._scratch = None if directory else tempfile.TemporaryDirectory(prefix="orvan-exchange-")
        self.directory = Path(directory or self._scratch.name)
        self.remote_path = remote_path
        self.cid = cid

        # How it behaves; a test may change these at any time.
        self.announcement = {"nvia": {"cid": cid, "version": "2.0.1", "uuid": "stand-in", "machine": "till's server",
                                      "ip": "127.0.0.1", "_port": 6654, "_ssl": False}}  # or bytes, or None: silence
        self.json_answers = {502: {"data": ["COM1", "COM2"]}, 503: {"data": "till's server"},
                             504: {"data": "2.0.1", "success": True}, 505: {"data": [], "success": True}}
        self.piece_size = None  # everything it sends is cut into pieces of this many bytes
        self.garbage = b""  # goes before every frame
        self.compress = False  # documents and JSON messages
        self.read_limit = 1 << 20  # the most that one read command delivers
        self.block_size = 4096  # of the data frames of a read
        self.open_files_stay = False  # like Windows: no move replaces a file that a handle holds, though it was deleted
        self.reply_before_data = False
        self.repeat_replies = False  # every reply to a command comes twice
        self.lowest_free_numbers = False  # a new handle gets the lowest number that is free, not the next one
        self.replay_reads = False  # a file's first read is answered first as the last read on its number was
        self.replay_deleted = False  # with replay_reads: as the read of the file last deleted on its number was
        self.scan_seconds = 0  # a file that the program wrote is held so long after its close, as a scanner holds it
        self.scan_holds = {MOVE}  # the commands that a file so held refuses with IN_USE
        self.replay_back = 0  # a file's first read is answered first as that of the file so many files back was
        self.same_reads = False  # every read is answered with the bytes of the first file read
        self.replay_instead = False  # with replay_back: the older file's read is the only answer to the first read

        # What it has seen.
        self.requests = []  # the HTTP request that opened each connection
        self.handshakes = []  # the JSON of each answer to its announcement
        self.frames = []
        self.commands = []
        self.devices = {}  # those that exist now, by session id

        self._changed = threading.Condition()  # guards all state; mishaps run under it
        self._mishaps = []
        self._last_reads = {}  # (session, file number): the file, the reply and the data of the read to replay
        self._reads = {}  # the same, of the last read, while replay_deleted waits for its file to be deleted
        self._first_reads = []  # (file, reply, data) of the first read of each file, in order
        self._setup_errors = []
        self._faults = []
        self._link = None
        self._listener = None
        self._closed = False

        # Bound but never listening: it keeps the port ours while the connector is away.
        self._placeholder = socket.socket()
        self._placeholder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._placeholder.bind(("127.0.0.1", 0))
        self.port = self._placeholder.getsockname()[1]
        self.come_back()
        spawn(self._poll)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def close(self):
        """Fails when the program has ever broken the protocol."""
        with self.changing():
            self._closed = True
            self.go_away()
        self._placeholder.close()
        if self._scratch:
            self._scratch.cleanup()
        assert not self._faults, self._faults[0]

    @contextlib.contextmanager
    def changing(self):
        """Holds the connector still. Needed around calls to a device's methods."""
        with self._changed:
            yield
            self._changed.notify_all()

    # The exchange directory

    def path(self, name):
        """The file of that name in any letter case, or where a new one would be."""
        return next((p for p in self.directory.iterdir() if p.name.lower() == name.lower()), self.directory / name)

    def put(self, name, content):
        """Makes the file appear whole."""
        with self.changing():
            staged = self.directory / ".staged"
            staged.write_bytes(content)
            staged.replace(self.path(name))

    def read(self, name):
        """The bytes of the file; None when it is missing."""
        with self._changed:
            return self.path(name).read_bytes() if self.path(name).exists() else None

    # Watching

    def wait_until(self, condition, what="the condition"):
        """The first true result of `condition()`, a question about this connector or its files."""
        with self._changed:
            if not (result := self._changed.wait_for(lambda: self._faults or condition(), PATIENCE)):
                last = [(command.id, command) for command in self.commands[-10:]]
                raise AssertionError(f"the connector waited in vain for {what}; last commands: {last}")
            assert not self._faults, self._faults[0]
            return result

    def device(self, number=1, other_than=None):
        """The device with that number, once the program has set it up (again)."""
        def find():
            return next((d for d in self.devices.values() if d.number == number and d is not other_than), None)

        return self.wait_until(find, f"device {number}")

    def received(self, command, **fields):
        """The commands of that kind so far whose fields have these texts."""
        with self._changed:
            return [each for each in self.commands if each.matches(command, fields)]

    def wait_for(self, command, count=1, **fields):
        """The first `count` such commands, as a list, once they have been dealt with. Earlier ones count too."""
        self.wait_until(lambda: len(self.received(command, **fields)) >= count, f"{count} x {command} {fields}")
        return self.received(command, **fields)[:count]

    def wait_for_frames(self, frame_type, count=1):
        def found():
            return [frame for frame in self.frames if frame.type == frame_type]

        self.wait_until(lambda: len(found()) >= count, f"{count} frames of type {frame_type}")
        return found()[:count]

    # Misbehaving. A mishap befalls the next `times` commands of its kind that have the given fields, such as ref=257.

    def fail_next(self, command, error, times=1, **fields):
        """Answers with the error number and carries nothing out."""
        self._plan(times, _Mishap(command, fields, error=error))

    def ignore_next(self, command, times=1, **fields):
        """Neither carries the command out nor answers."""
        self._plan(times, _Mishap(command, fields, execute=False, reply=False))

    def lose_next(self, command, times=1, **fields):
        """Answers that it was done, and carries nothing out."""
        self._plan(times, _Mishap(command, fields, execute=False))

    def drop_next_reply(self, command, times=1, **fields):
        """Carries the command out and says nothing."""
        self._plan(times, _Mishap(command, fields, reply=False))

    def before_next(self, command, action, times=1, **fields):
        """Calls `action()`, such as `drop_link` or the program's `kill`, in place of the command and its reply."""
        self._plan(times, _Mishap(command, fields, before=action, execute=False, reply=False))

    def after_next(self, command, action, times=1, **fields):
        """Carries the command out, calls `action()`, and replies if the link is still there."""
        self._plan(times, _Mishap(command, fields, after=action))

    def pretend_next(self, command, times=1, **fields):
        """Answers as if it had carried the command out, and does not. A delete spends its file number all the same
        and leaves the file as it is, free to be opened or replaced: unlike the pending delete of `hold`, which Windows
        carries out once the other handle goes, and which until then refuses an open or a rename onto the file."""
        self._plan(times, _Mishap(command, fields, execute=False, pretend=True))

    def answer_without_next(self, command, names, pretend=False, times=1, **fields):
        """Leaves those fields out of the reply: to a command carried out, or with `pretend`, to one that is not."""
        self._plan(times, _Mishap(command, fields, execute=not pretend, pretend=pretend, leave_out=tuple(names)))

    def hold(self, name):
        """As a till or a virus scanner that holds the file open: it cannot be opened or moved, and a delete stays
        pending until `release`."""
        with self.changing():
            self.device().hold(name)

    def release(self, name):
        with self.changing():
            self.device().release(name)

    def forget_handles(self):
        """As a connector that has restarted behind the program's back: its file numbers mean nothing any more."""
        with self.changing():
            for device in self.devices.values():
                while device.handles:
                    device._release(device.handles.popitem()[1])

    def corrupt_next_transfer(self, times=1):
        """Changes one byte of what a read delivers, but not the file's checksum."""
        self._plan(times, _Mishap(READ, {}, corrupt=True))

    def behave(self):
        """Forgets the mishaps that have not happened yet."""
        with self._changed:
            self._mishaps.clear()

    def refuse_next_setup(self, error, times=1):
        with self._changed:
            self._setup_errors += [error] * times

    def delete_device(self, device, report=frames.RESET):
        """Ends the device and tells the program so."""
        with self.changing():
            self.devices.pop(device.sid).close()
            self.send(report, device.sid)

    def drop_link(self):
        """Cuts the connection; its devices end with it."""
        with self.changing():
            link, self._link = self._link, None
            if link:
                cut(link)
            while self.devices:
                self.devices.popitem()[1].close()

    def go_away(self):
        """Refuses connections and cuts the open one."""
        with self.changing():
            listener, self._listener = self._listener, None
            if listener:
                cut(listener)
            self.drop_link()

    def come_back(self):
        with self.changing():
            if not self._listener:
                self._listener = socket.create_server(("127.0.0.1", self.port))
                spawn(self._accept, self._listener)

    def _plan(self, times, mishap):
        with self._changed:
            self._mishaps += [mishap] * times

    # Sending; nothing happens without a link.

    def send_bytes(self, data):
        with self._changed, contextlib.suppress(OSError):
            size = self.piece_size or len(data) or 1
            for start in range(0, len(data) if self._link else 0, size):
                self._link.sendall(data[start:start + size])

    def send(self, frame_type, sid=0, data=b"", **keys):
        self.send_bytes(self.garbage + frames.Frame(frame_type, self.cid, sid, keys, data).encode())

    def send_json(self, message):
        self._send_text(frames.JSON_MESSAGE, 0, json.dumps(message).encode())

    def send_document(self, sid, fields):
        """A "dc" document. A list becomes "file" elements with attributes."""
        root = ElementTree.Element("dc")
        for name, value in fields.items():
            child = ElementTree.SubElement(root, name)
            if isinstance(value, list):
                for entry in value:
                    ElementTree.SubElement(child, "file", {key: str(text) for key, text in entry.items()})
            else:
                child.text = str(value)
        self._send_text(frames.COMMAND, sid, ElementTree.tostring(root, "unicode").encode())

    def _send_text(self, frame_type, sid, text):
        self.send(frame_type, sid, zlib.compress(text) if self.compress else text, zip=int(self.compress))

    # Serving

    def _poll(self):
        while True:
            with self.changing():
                if self._closed:
                    return
                for device in self.devices.values():
                    device.poll()
            time.sleep(0.02)

    def _accept(self, listener):
        with listener, contextlib.suppress(OSError):
            while True:
                connection, _ = listener.accept()
                with self.changing():
                    # The program's last connection may have ended without this side having noticed yet.
                    self.drop_link()
                    self._link = connection
                    if listener is not self._listener:
                        self.drop_link()
                spawn(self._serve, connection)

    def _serve(self, link):
        with link:
            try:
                link.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                self._shake_hands(link)
                for frame in frames.read_frames(blocks_of(link)):
                    with self.changing():
                        if link is self._link:
                            self.frames.append(frame)
                            self._on_frame(frame)
            except (EOFError, ConnectionError):
                pass
            except Exception:
                self._faults.append(traceback.format_exc())
            with self.changing():
                if link is self._link:
                    self.drop_link()

    def _shake_hands(self, link):
        request, _ = _read_http(link)
        with self.changing():
            self.requests.append(request)
            body = self.announcement if isinstance(self.announcement, bytes) else json.dumps(self.announcement).encode()
            if link is self._link and self.announcement is not None:
                self.send_bytes(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n%b" % (len(body), body))
        head, body = _read_http(link)
        assert head.startswith("HTTP/1.1 200 "), head
        with self.changing():
            self.handshakes.append(json.loads(body))

    def _on_frame(self, frame):
        device = self.devices.get(frame.sid)
        if frame.type == frames.SETUP:
            self._set_up(frame)
        elif frame.type == frames.JSON_REQUEST:
            request = json.loads(frame.data)
            if request["id"] in self.json_answers:
                self.send_json({key: request[key] for key in ("cb", "ref", "id")} | self.json_answers[request["id"]])
        elif frame.type == frames.TRIGGER:
            if int(frame.keys["ref"]) == RESTART_TRIGGER:
                self.drop_link()
        elif frame.type in (frames.DELIVERED, frames.REFUSED) or frame.type > frames.ERROR:
            pass
        elif device:
            self._on_device_frame(device, frame)
        elif frame.type == frames.RESET:
            self.send(frames.RESET, frame.sid)
        else:
            self.send(frames.ERROR + frame.type, frame.sid, **frame.keys, err=UNKNOWN_SESSION)

    def _set_up(self, frame):
        try:
            if self._setup_errors:
                raise Failure(self._setup_errors.pop(0))
            self.devices[frame.sid] = create_device(self, frame.sid, frame.data)
        except Failure as failure:
            self.send(frames.ERROR + frames.SETUP, frame.sid, err=failure.number)
        else:
            self.send(frames.SETUP, frame.sid)
            self.send(frames.ACTIVATED, frame.sid, hnd="")

    def _on_device_frame(self, device, frame):
        if frame.type == frames.DATA:
            assert int(frame.keys["len"]) == len(frame.data), frame
            self._write(device, frame)
        elif frame.type == frames.COMMAND:
            fields = {child.tag: child.text or "" for child in ElementTree.fromstring(frame.data)}
            self._execute(device, Command(int(fields["id"]), fields))
        elif frame.type == frames.OPEN_HANDLE:
            device.add_handle()
        elif frame.type == frames.CLOSE_HANDLE:
            device.close_handle(int(frame.keys["hnd"]))
        else:
            assert frame.type in (frames.RESET, frames.GOING_DOWN), frame
            self.delete_device(device, frame.type)

    def _carry_out(self, command, operation):
        """Runs the operation as far as a mishap lets it: the mishap, the result and the error number."""
        self.commands.append(command)
        index = next((i for i, each in enumerate(self._mishaps) if command.matches(each.command, each.fields)), None)
        mishap = _Mishap() if index is None else self._mishaps.pop(index)
        result, error = None, mishap.error
        if mishap.before:
            mishap.before()
        if mishap.execute and not error:
            try:
                result = operation()
            except Failure as failure:
                error = failure.number
        elif mishap.pretend:
            result = device_pretend(self.devices, command)
        if mishap.after:
            mishap.after()
        return mishap, result, error

    def _write(self, device, frame):
        command = Command(WRITE, {"fileno": frame.keys["hnd"]}, frame.data)
        mishap, _, error = self._carry_out(command, lambda: device.write(int(frame.keys["hnd"]), frame.data))
        if mishap.reply and error:
            self.send(frames.REFUSED, device.sid, **frame.keys, snd=0, err=error)
        elif mishap.reply:
            self.send(frames.DELIVERED, device.sid, **frame.keys)

    def _execute(self, device, command):
        mishap, result, error = self._carry_out(command, lambda: device.execute(command))
        if not mishap.reply:
            return
        reply = {name: command[name] for name in ("id", "ref", "file", "fileno", "source", "dir") if name in command}
        reply |= (device.failure_fields(command) if error else result) | {"err": error}
        for name in mishap.leave_out:
            reply.pop(name, None)
        data = reply.pop("data", b"")
        if mishap.corrupt and data:
            data = bytes([data[0] ^ 1]) + data[1:]

        if self.replay_reads and not error:
            self._replay(device, command, reply, data)
        if command.id == READ and not error and (self.replay_back or self.same_reads):
            reply, data = self._replay_older(device, command, reply, data)
        self._answer(device, int(command["fileno"]) if "fileno" in command else 0, reply, data)

    def _replay(self, device, command, reply, data):
        """Answers a file's first read with the read to replay on its number first."""
        key = (device.sid, int(command.get("fileno", 0)))
        if command.id == DELETE and key in self._reads:
            self._last_reads[key] = self._reads.pop(key)
        if command.id != READ:
            return
        file = device.handles.get(key[1])
        if (last := self._last_reads.get(key)) and last[0] is not file:
            self._answer(device, key[1], *last[1:])
        (self._reads if self.replay_deleted else self._last_reads)[key] = (file, reply, data)

    def _replay_older(self, device, command, reply, data):
        """What the read is answered with, after the replay of an older file's first read if one is due."""
        status = os.fstat(device.handles[int(command["fileno"])].fileno())
        file = (status.st_ino, status.st_mtime_ns)  # the same file, however often opened
        known = [each[0] for each in self._first_reads]
        if file not in known:
            self._first_reads.append((file, dict(reply), data))
            position = len(self._first_reads) - 1
            if self.replay_back and position >= self.replay_back:
                _, older, older_data = self._first_reads[position - self.replay_back]
                if self.replay_instead:
                    return older | {"fileno": command["fileno"]}, older_data
                self._answer(device, int(command["fileno"]), older | {"fileno": command["fileno"]}, older_data)
        if self.same_reads:
            _, first, first_data = self._first_reads[0]
            return first | {"fileno": command["fileno"]}, first_data
        return reply, data

    def _answer(self, device, number, reply, data):
        replies = 2 if self.repeat_replies else 1
        if self.reply_before_data:
            for _ in range(replies):
                self.send_document(device.sid, reply)
        for start in range(0, len(data), self.block_size):
            device.receive(number, data[start:start + self.block_size])
        if not self.reply_before_data:
            for _ in range(replies):
                self.send_document(device.sid, reply)


def device_pretend(devices, command):
    device = next((each for each in devices.values() if int(command.get("fileno", -1)) in each.handles), None)
    return device.pretend(command) if device else {}


def _read_http(link):
    """The head, as text, and the body of one message. It reads not a byte further."""
    def take():
        if not (byte := link.recv(1)):
            raise EOFError
        return byte

    head = b""
    while not head.endswith(b"\r\n\r\n"):
        head += take()
    length = int(head.partition(b"Content-Length:")[2].split()[0])
    return head.decode(), b"".join(take() for _ in range(length))
