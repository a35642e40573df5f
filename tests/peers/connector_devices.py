"""The devices that the stand-in connector hosts. Their methods run under the connector's lock."""
import contextlib
import itertools
import os
import re
import socket
import threading
import time
import zlib
from xml.etree import ElementTree

from peers import connector_frames as frames

OPEN, CLOSE, READ, DELETE, MOVE, LIST, MONITOR, NOTIFICATION = 200, 202, 205, 210, 211, 223, 230, 233
WRITE = "write"  # travels as device data, but can be watched and disturbed like a command
NO_FILE, NO_PATH, DENIED, BAD_HANDLE, DISK_FULL, EXISTS, PORT_IN_USE = 2, 3, 5, 6, 112, 183, 10048
IN_USE = 32  # another handle holds the file
REMOVED, MODIFIED, RENAMED = 2, 3, 5


class Failure(Exception):
    """An operation fails with this error number."""

    def __init__(self, number):
        super().__init__(number)
        self.number = number


def cut(connection):
    with contextlib.suppress(OSError):
        connection.shutdown(socket.SHUT_RDWR)


def blocks_of(connection):
    with contextlib.suppress(OSError):
        yield from iter(lambda: connection.recv(65536), b"")


def spawn(function, *arguments):
    threading.Thread(target=function, args=arguments, daemon=True).start()


class Device:
    """A device without a real port, such as a serial line or a socket client: the test plays the other end."""

    def __init__(self, connector, sid, setup):
        self.connector = connector
        self.sid = sid
        self.config = {child.tag: child.text or "" for child in setup.find("Config")}
        self.number = int(setup.findtext("Rat/DeviceNumber"))
        self.handles = {}  # what is open, by sub-device number
        self.written = []  # (handle, bytes)
        self.alive = True
        self._numbers = itertools.cycle(range(1, 0xFFFE))
        self._references = itertools.count(1)

    def add_handle(self, resource=None):
        handle = next(self._numbers)
        if self.connector.lowest_free_numbers:
            handle = next(number for number in itertools.count(1) if number not in self.handles)
        self.handles[handle] = resource
        self.connector.send(frames.CONNECTED, self.sid, hnd=handle)
        return handle

    def close_handle(self, handle):
        if handle in self.handles:
            self._release(self.handles.pop(handle))
            self.connector.send(frames.DISCONNECTED, self.sid, hnd=handle)

    def receive(self, handle, data):
        """Passes bytes on to the program."""
        self.connector.send(frames.DATA, self.sid, data, hnd=handle, ref=next(self._references), len=len(data))

    def write(self, handle, data):
        self.written.append((handle, data))

    def execute(self, command):
        """The fields of the reply; "data" among them travels as device data. Raises `Failure`."""
        raise Failure(BAD_HANDLE)

    def failure_fields(self, command):
        """What the reply to a failed command carries besides the error."""
        return {}

    def poll(self):
        """Called many times a second."""

    def close(self):
        self.alive = False
        while self.handles:
            self._release(self.handles.popitem()[1])

    def _release(self, resource):
        pass

    def _resource(self, handle):
        if int(handle) not in self.handles:
            raise Failure(BAD_HANDLE)
        return self.handles[int(handle)]


class ServerDevice(Device):
    """Listens on its ListenPort, or with 0 on a free one: see `port`. Each connection is a sub-device."""

    def __init__(self, connector, sid, setup):
        super().__init__(connector, sid, setup)
        try:
            self._listener = socket.create_server(("127.0.0.1", int(self.config["ListenPort"])))
        except OSError as error:
            raise Failure(PORT_IN_USE) from error
        self.port = self._listener.getsockname()[1]
        spawn(self._accept)

    def write(self, handle, data):
        super().write(handle, data)
        try:
            self._resource(handle).sendall(data)
        except OSError as error:
            raise Failure(BAD_HANDLE) from error

    def close(self):
        super().close()
        cut(self._listener)

    def _release(self, resource):
        cut(resource)

    def _accept(self):
        with self._listener, contextlib.suppress(OSError):
            while True:
                spawn(self._serve, self._listener.accept()[0])

    def _serve(self, connection):
        with connection:
            with self.connector.changing():
                if not self.alive or not self._make_room():
                    return
                handle = self.add_handle(connection)
            for block in blocks_of(connection):
                with self.connector.changing():
                    if handle in self.handles:
                        self.receive(handle, block)
            with self.connector.changing():
                self.close_handle(handle)

    def _make_room(self):
        if self.config.get("MaxConnections") != "1":
            return True
        if self.config.get("AllowNewConnection") == "1":
            for handle in list(self.handles):
                self.close_handle(handle)
        return not self.handles


class FileDevice(Device):
    """The files in the connector's directory. Like Windows, it ignores the case of names."""

    def __init__(self, connector, sid, setup):
        super().__init__(connector, sid, setup)
        self.monitor = None  # the command that registered it
        self.held = set()  # names, in lower case, of files that another program holds open
        self.pending = set()  # those of them that were deleted, and go when they are let go
        self._reported = {}
        self._last_look = {}
        self._scanned = {}  # path of a file written here: until when a scanner holds it

    def write(self, handle, data):
        self._resource(handle).write(data)

    def execute(self, command):
        operations = {OPEN: self._open, CLOSE: self._close, READ: self._read, DELETE: self._delete,
                      MOVE: self._move, LIST: self._list, MONITOR: self._watch}
        try:
            return operations[command.id](command)
        except FileNotFoundError as error:
            raise Failure(NO_FILE) from error

    def _release(self, resource):
        resource.close()

    def _path(self, remote):
        directory, _, name = remote.rpartition("/")
        self._check_directory(directory + "/")
        return self.connector.path(name)

    def _check_directory(self, remote):
        if remote.lower() != self.connector.remote_path.lower():
            raise Failure(NO_PATH)

    def hold(self, name):
        self.held.add(name.lower())

    def release(self, name):
        """As on Windows, a file whose delete is pending goes when the last handle lets go of it."""
        self.held.discard(name.lower())
        if name.lower() in self.pending:
            self.pending.discard(name.lower())
            self.connector.path(name).unlink(missing_ok=True)

    def _check_free(self, path):
        if path.name.lower() in self.pending:
            raise Failure(DENIED)
        if path.name.lower() in self.held:
            raise Failure(IN_USE)

    def _open(self, command):
        self._check_scan(OPEN, self._path(command["file"]))
        self._check_free(self._path(command["file"]))
        file = open(self._path(command["file"]), command["mode"], buffering=0)
        file.remote_path, file.wants_crc = command["file"], command.get("crc") == "1"
        size = {"st_size": os.fstat(file.fileno()).st_size} if command.get("flg") == "st_size" else {}
        return {"fileno": self.add_handle(file), **size}

    def _check_scan(self, command, path):
        if command in self.connector.scan_holds and self._scanned.get(str(path), 0) > time.monotonic():
            raise Failure(IN_USE)

    def _close(self, command):
        file = self._resource(command["fileno"])
        if "w" in file.mode and self.connector.scan_seconds:
            self._scanned[file.name] = time.monotonic() + self.connector.scan_seconds
        self.close_handle(int(command["fileno"]))
        return {}

    def _read(self, command):
        file = self._resource(command["fileno"])
        data = file.read(min(int(command["length"]), self.connector.read_limit))
        size = os.fstat(file.fileno()).st_size
        reply = {"length": len(data), "remain": size - file.tell(), "data": data}
        if reply["remain"] == 0 and file.wants_crc:
            reply["crc"] = zlib.crc32(os.pread(file.fileno(), size, 0))
        return reply

    def _delete(self, command):
        file = self._resource(command["fileno"])
        self.close_handle(int(command["fileno"]))
        if os.path.basename(file.name).lower() in self.held:
            self.pending.add(os.path.basename(file.name).lower())
        else:
            os.unlink(file.name)
        return {"file": file.remote_path}

    def _move(self, command):
        source, target = self._path(command["source"]), self._path(command["target"])
        source.stat()
        self._check_scan(MOVE, source)
        self._check_free(source)
        if self.connector.open_files_stay and any(file.name == str(target) for file in self.handles.values()):
            raise Failure(DENIED)
        if target.exists() and command.get("override") != "1":
            raise Failure(EXISTS)
        # Windows replaces no file that is open, whatever it shares, nor one whose delete is pending.
        if target.exists() and target.name.lower() in self.held | self.pending:
            raise Failure(DENIED)
        source.replace(target)
        return {}

    def _list(self, command):
        self._check_directory(command["dir"])
        return {"lst": [{"name": name} for name in self._look(command["regex"])]}

    def _watch(self, command):
        self._check_directory(command["dir"])
        self.monitor = command
        self._reported = self._last_look = self._look(command["regex"])
        return {}

    def _look(self, pattern):
        found = {}
        for entry in sorted(self.connector.directory.iterdir()):
            with contextlib.suppress(FileNotFoundError):
                if re.search(pattern, entry.name, re.IGNORECASE):
                    status = entry.stat()
                    found[entry.name] = (status.st_ino, status.st_mtime_ns, status.st_size)
        return found

    def poll(self):
        """Reports the changes in the watched directory, once it has held still between two looks."""
        if not self.monitor:
            return
        previous, self._last_look = self._last_look, self._look(self.monitor["regex"])
        if previous != self._last_look or previous == self._reported:
            return
        changes = {name: REMOVED for name in self._reported if name not in previous}
        changes |= {name: MODIFIED if name in self._reported else RENAMED
                    for name in previous if previous[name] != self._reported.get(name)}
        self._reported = previous
        self.notify(changes)

    def notify(self, changes=None, err=0):
        """Sends a notification of the monitor: {file name: action}, or an error."""
        directory = self.connector.remote_path
        files = {"lst": [{"name": directory + name, "action": action} for name, action in (changes or {}).items()]}
        self.connector.send_document(self.sid, {"id": NOTIFICATION, "err": err, "dir": directory} | ({} if err else files))

    def pretend(self, command):
        """The reply to a command that is answered as done but is not."""
        if command.id != DELETE:
            return {}
        path = self._resource(command["fileno"]).remote_path
        self.close_handle(int(command["fileno"]))
        return {"file": path}

    def failure_fields(self, command):
        """A failed delete still spends its file number, and names the file."""
        if command.id != DELETE or int(command["fileno"]) not in self.handles:
            return {}
        path = self._resource(command["fileno"]).remote_path
        self.close_handle(int(command["fileno"]))
        return {"file": path}


def create_device(connector, sid, setup_text):
    setup = ElementTree.fromstring(b"<setup>%b</setup>" % setup_text)
    kind = {"1": FileDevice, "4": ServerDevice, "6": ServerDevice}.get(setup.findtext("Config/DeviceType"), Device)
    return kind(connector, sid, setup)
