"""Runs the real program in a scratch directory, and the base class of the system tests.

    class Story(ProgramTest):
        def test_something(self):
            self.pms.add_guest(4711, "101")
            self.program.configure({"Config/MovesAllowed": 0})
            self.activate()                      # starts the program and waits until it has found the PMS
            self.pms.synchronise()
            wait_until(lambda: self.program.query("SELECT 1 FROM Guests"), "the guest")

When a test ends the program must stop in order, with code 0 and without a sanitizer report. With ORVAN_KEEP_FAILED
naming a directory, a failed test leaves there all that its program wrote, and the program's directory.
"""
import contextlib
import datetime
import functools
import hashlib
import json
import os
import re
import shutil
import signal
import socket
import sqlite3
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from peers.pms import PATIENCE, Pms, element
from peers.telnet import Telnet

REPOSITORY = Path(__file__).resolve().parents[2]
EXECUTABLE = Path(os.environ.get("ORVAN_PROGRAM", REPOSITORY / "build/release/tests/orvan")).resolve()
# A sanitizer makes the program several times slower: a bound on how long the real program takes allows for that.
SLOWDOWN = 2 if os.environ.get("ORVAN_SANITIZED") == "1" else 1
WEB_STORE = Path(os.environ.get("ORVAN_WEB_STORE", REPOSITORY / "build/release/gui.kiv"))
# For a start on a full disk. Given a directory, the thread sanitizer writes a file there before the program begins.
NO_TEMPORARY_FILES = {"TMPDIR": "/nonexistent"}
SANITIZER_REPORT = re.compile(r"(ERROR|WARNING): \w+Sanitizer|runtime error: ")

_scratch = tempfile.TemporaryDirectory(prefix="orvan-system-")  # goes away with the interpreter
_reserved_ports = []


def wait_until(condition, what="the condition", patience=PATIENCE):
    """The first true result of `condition()`."""
    deadline = time.monotonic() + patience
    while not (result := condition()):
        if time.monotonic() > deadline:
            raise AssertionError(f"waited in vain for {what}")
        time.sleep(0.01)
    return result


def free_port():
    """A port that the program can listen on, and that the system gives to no one else meanwhile."""
    placeholder = socket.socket()
    placeholder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    # On every address, as the program listens there: otherwise a socket on another local address could hold the port.
    placeholder.bind(("", 0))
    _reserved_ports.append(placeholder)
    return placeholder.getsockname()[1]


def digest(name, password):
    """What an account stores in place of its password."""
    return hashlib.md5((name + hashlib.sha1(password.encode()).hexdigest().upper()).encode()).hexdigest().upper()


def raw_time(time):
    """A time as a command holds it."""
    return int((time - datetime.datetime(2001, 1, 1)).total_seconds()) << 29


class Program:
    """One installation: the executable with its files in a directory of its own."""

    def __init__(self, directory=None, executable=EXECUTABLE, wait_divisor=10):
        self.directory = Path(directory or tempfile.mkdtemp(dir=_scratch.name))
        self.executable = self.directory / "orvan"
        self.wait_divisor = wait_divisor  # the test build divides its waits of a second and more by this
        self.environment = {}
        self.working_directory = None  # that of the test
        self.process = None
        self._source = executable
        self.output_path = self.directory.with_suffix(".out")
        self.output_path.touch()
        self._run_began = 0
        shutil.copy(executable, self.executable)

    # Running

    def launch(self, *arguments):
        """Starts the process with exactly these arguments, and does not wait."""
        self._run_began = len(self.output)
        with self._open_output() as output:
            self.process = subprocess.Popen(
                [self.executable, *arguments], stdin=subprocess.DEVNULL, stdout=output, stderr=output,
                cwd=self.working_directory,
                env={**os.environ, "ORVAN_WAIT_DIVISOR": str(self.wait_divisor), **self.environment})

    def _open_output(self):
        return self.output_path.open("ab")

    def start(self, *options):
        """Starts a console run and waits for the end of its start-up, the first activation included."""
        self.launch("-c", *options)
        self.wait_for_output("interface ready")

    @property
    def running(self):
        return self.process is not None and self.process.poll() is None

    @property
    def held(self):
        """Whether it is stopped at the hold point that ORVAN_HOLD_AT named, until it gets SIGCONT."""
        return Path(f"/proc/{self.process.pid}/stat").read_text().rpartition(")")[2].split()[0] == "T"

    def wait_for_exit(self):
        try:
            return self.process.wait(2 * PATIENCE)
        finally:
            self.kill()

    def stop(self, stop_signal=signal.SIGTERM):
        """Stops the program, which must end in order."""
        self.process.send_signal(stop_signal)
        code = self.wait_for_exit()
        assert code == 0, f"the program ended with code {code}:\n{self.tail()}"
        assert self.stopped_in_order(), f"the stop left automates at work:\n{self.tail()}"

    def stopped_in_order(self):
        """Whether the present run ended in order, not leaving automates at work (with code 0 too)."""
        return "interface stopped, without waiting" not in self.run_output

    def kill(self):
        if self.running:
            self.process.kill()
            self.process.wait()

    def restart(self, *options):
        self.stop()
        self.start(*options)

    # What it writes

    @property
    def output(self):
        """Standard output and error of all runs so far. Lines of the main log appear here at once."""
        return self.output_path.read_text(errors="replace")

    @property
    def run_output(self):
        """What the present run has written."""
        return self.output[self._run_began:]

    def count(self, text):
        """How often the present run has written the text."""
        return self.output.count(text, self._run_began)

    def wait_for_output(self, text, count=1):
        def written():
            alive = self.running
            if self.count(text) >= count:
                return True
            assert alive, f"the program ended with code {self.process.returncode} before {text!r}:\n{self.tail()}"

        wait_until(written, f"{count} x {text!r}")

    def tail(self, lines=80):
        return "\n".join(self.output.splitlines()[-lines:])

    def read(self, name):
        """The text of one of its files; empty when that is missing."""
        path = self.directory / name
        return path.read_bytes().decode(errors="replace") if path.exists() else ""

    def write(self, name, content=b""):
        """Puts a file into its directory, with the folders on the way, and returns the path."""
        path = self.directory / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content)
        return path

    def resources(self):
        """The number of its threads and of its open descriptors."""
        return tuple(len(os.listdir(f"/proc/{self.process.pid}/{kind}")) for kind in ("task", "fd"))

    def connections(self, port):
        """Its own TCP connections to a port of this machine: (state, timer) as /proc/net/tcp spells them."""
        return [(state, timer) for state, timer, _ in self._connections(port)]

    def connects_in_progress(self, port):
        """The inodes of its own connects to a port of this machine that wait for the peer; none once it has ended."""
        with contextlib.suppress(FileNotFoundError, ProcessLookupError):
            return {inode for state, _, inode in self._connections(port) if state == "02"}  # SYN_SENT
        return set()

    def _connections(self, port):
        sockets = set()
        for descriptor in Path(f"/proc/{self.process.pid}/fd").iterdir():
            with contextlib.suppress(OSError):
                sockets.add(os.readlink(descriptor))
        rows = [line.split() for line in Path("/proc/net/tcp").read_text().splitlines()[1:]]
        return [(state, timer, inode) for _, _, remote, state, _, timer, _, _, _, inode, *_ in rows
                if remote.endswith(f":{port:04X}") and f"socket:[{inode}]" in sockets]

    def check_sanitizers(self):
        output = self.output
        if report := SANITIZER_REPORT.search(output):
            raise AssertionError("a sanitizer reported:\n" + output[max(report.start() - 200, 0):][:12000])

    # Its accounts, its web GUI and its console

    def add_account(self, name, password, rights=0xffff, kind=2):
        """Appends a built-in account to access.json."""
        access = json.loads(self.read("access.json") or '{"accounts": []}')
        access["accounts"].append({"name": name, "digest": digest(name, password), "rights": rights, "kind": kind})
        (self.directory / "access.json").write_text(json.dumps(access))

    def install_gui(self):
        """Gives it the browser application that the build has packed."""
        shutil.copy(WEB_STORE, self.directory / "gui.kiv")

    @property
    def gui_address(self):
        return f"http://127.0.0.1:{self.setting('WebAccess/Port')}"

    @property
    def console_port(self):
        return int(re.findall(r"service port: (\S+)", self.output)[-1])

    # Its database. Writing is for when the program is stopped, or for what it reads anew each time.

    @contextlib.contextmanager
    def database(self):
        path = self.directory / "data.kiv"
        if not path.exists() and not self.running:
            shutil.copy(_new_database(self._source), path)
        with contextlib.closing(sqlite3.connect(path, timeout=PATIENCE)) as connection, connection:
            yield connection

    def query(self, sql, *values):
        """Runs one statement and returns its rows."""
        with self.database() as connection:
            return connection.execute(sql, values).fetchall()

    def configure(self, settings):
        """Stores settings given as {"Section/Key": value}."""
        with self.database() as connection:
            for name, value in settings.items():
                section, key = name.split("/")
                connection.execute('DELETE FROM "Interface.Config" WHERE Section=? AND Key=?', (section, key))
                connection.execute('INSERT INTO "Interface.Config" (Section, Key, Value) VALUES (?, ?, ?)',
                                   (section, key, str(value)))

    def set_up(self, pms):
        """Lets it start active, talk to that PMS, and listen on free ports."""
        self.configure({
            "System/Active": 1,
            "System/StationNumber": 11,
            "System/DailyBackup": 0,
            "ComServer/IP": "127.0.0.1",
            "ComServer/Port": pms.port,
            "Communicator/Port": free_port(),
            "WebAccess/Port": free_port(),
            "Debug/Port": free_port(),
            # The tests open the database too, and may be slow to let go of it on a loaded machine.
            "Debug/SQLBusyTimeout": 30000,
        })

    def use_devices(self, *configs):
        """Replaces the device list. The devices are numbered from 1 and named "device 1" and so on."""
        with self.database() as database:
            database.execute('DELETE FROM "Interface.Config.Devices"')
        for number, config in enumerate(configs, 1):
            self.add_device(number, config)

    def add_device(self, number, config, name=None, connector_config=None):
        self.query('INSERT INTO "Interface.Config.Devices" (DeviceID, DeviceName, Config, nVia) VALUES (?,?,?,?)',
                   number, name or f"device {number}", json.dumps(config),
                   json.dumps(connector_config) if connector_config else "")

    def setting(self, name):
        rows = self.query('SELECT Value FROM "Interface.Config" WHERE Section=? AND Key=?', *name.split("/"))
        return rows[0][0] if rows else None

    @contextlib.contextmanager
    def unreadable(self, key):
        """Within the block, reading that stored setting fails. Writes to the settings succeed, but store nothing."""
        with self.database() as database:
            database.executescript(f"""BEGIN IMMEDIATE; ALTER TABLE "Interface.Config" RENAME TO Settings;
                CREATE VIEW "Interface.Config" AS SELECT Section, Key,
                    iif(Key='{key}', zeroblob(2e9 + rowid), Value) AS Value FROM Settings;
                CREATE TRIGGER changed INSTEAD OF UPDATE ON "Interface.Config" BEGIN SELECT 1; END;
                CREATE TRIGGER added INSTEAD OF INSERT ON "Interface.Config" BEGIN SELECT 1; END; COMMIT""")
        yield
        with self.database() as database:
            database.executescript("""BEGIN IMMEDIATE; DROP VIEW "Interface.Config";
                ALTER TABLE Settings RENAME TO "Interface.Config"; COMMIT""")

    def errors(self):
        """The rows of the error log as (level, message)."""
        return self.query('SELECT Level, Message FROM "Interface.Error" ORDER BY rowid')

    def store_message(self, kind, automate, command=None, client=1, resno=0, flags=None, automate_class=1, queue=0):
        """Queues a message for the next start. `command` and `flags` are dictionaries of their fields, or raw text."""
        texts = [element("Flags", **bag) if isinstance(bag, dict) else bag or "" for bag in (command, flags)]
        with self.database() as connection:
            connection.execute(_message_table(self._source).replace("CREATE TABLE", "CREATE TABLE IF NOT EXISTS"))
            connection.execute(
                "INSERT INTO Messages (MessageID, Automate, Client, ResNo, Command, Flags, AutomateClass, QueueClient,"
                " ExecuteTime, TimeStamp) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, '2024.07.01 12:00:00.000')",
                (kind, automate, client, resno, *texts, automate_class, queue))

    def wait_for_empty_queue(self):
        wait_until(lambda: not self.query("SELECT 1 FROM Messages WHERE TimeStamp NOT NULL"), "an empty queue")


@functools.cache
def _message_table(executable):
    """The statement with which the first activation creates the table of messages."""
    program = Program(executable=executable)
    program.configure({"System/Active": 1, "System/StationNumber": 11, "ComServer/Port": free_port(),
                       "Communicator/Port": free_port(), "WebAccess/Port": free_port()})
    program.start()
    program.stop()
    return program.query("SELECT sql FROM sqlite_master WHERE name='Messages'")[0][0]


@functools.cache
def _new_database(executable):
    """A database as the program's first start leaves it."""
    program = Program(executable=executable)
    program.start()
    program.stop()
    return program.directory / "data.kiv"


class ProgramTest(unittest.TestCase):
    """A stand-in PMS and a program that is set up for it, but not yet started."""

    def is_stuck_writing(self):
        """True while another connection holds the database's write lock for longer than a write takes, even one of a
        sanitizer's build on a busy machine."""
        with contextlib.closing(sqlite3.connect(self.program.directory / "data.kiv", timeout=2)) as database:
            try:
                database.execute("BEGIN IMMEDIATE")
            except sqlite3.OperationalError:
                return True

    def setUp(self):
        self.pms = self.enterContext(Pms())
        self.program = self.new_program()
        self.program.set_up(self.pms)

    def new_program(self, **options):
        """A further installation, with nothing set up, that is checked like the first when the test ends."""
        program = Program(**options)
        self.addCleanup(self._finish, program)
        return program

    def activate(self, *options):
        """Starts the program and waits until it has found the PMS and delivers messages."""
        self.program.start(*options)
        self.program.wait_for_output("ksh: enabled")

    def console(self, program=None, port=None):
        """A telnet session that has logged in to the running program: `self.console().run("stop ksh")`."""
        program = program or self.program
        if '"operator"' not in program.read("access.json"):
            program.add_account("operator", "open sesame")
        return self.enterContext(Telnet(port or program.console_port)).log_in("operator", "open sesame")

    def store_errors(self, *texts):
        """Queues an interface error for each text."""
        for text in texts:
            self.program.store_message(kind=1, automate=5, command={"EM": text})

    def interface_errors(self):
        """The interface errors that have reached the PMS."""
        return [request["Message"] for request in self.pms.received("InterfaceError")]

    def restarts(self):
        return self.program.count("interface deactivated")

    def _finish(self, program):
        failed = any(getattr(test, "test_case", test) is self
                     for test, _ in self._outcome.result.failures + self._outcome.result.errors)
        if failed:
            print(f"\n--- the program's last lines ---\n{program.tail()}", flush=True)
        try:
            if program.running:
                program.stop()
        finally:
            if failed and (keep := os.environ.get("ORVAN_KEEP_FAILED")):
                kept = Path(tempfile.mkdtemp(prefix=f"{self.id()}.", dir=keep))
                shutil.copy(program.output_path, kept / "output.txt")
                shutil.copytree(program.directory, kept / "directory", ignore=shutil.ignore_patterns("orvan"))
            program.check_sanitizers()
            shutil.rmtree(program.directory, ignore_errors=True)
