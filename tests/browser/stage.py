"""The other side of a browser test: the real program between a stand-in PMS and a stand-in connector.

Each line of standard input is a call of a method of Stage, `[name, argument...]`, and is answered by one line.
"""
import hashlib
import io
import json
import signal
import os
import socket
import subprocess
import sys
import traceback
import zipfile

from peers.connector import DENIED, MOVE, Connector
from peers.pms import Fault, Pms
from peers.till import FILE_NAME, Till, document, item, receipt, root, transfer
from system.connector_harness import file_device
from system.exchange_harness import PICK_UP
from system.harness import Program, free_port, wait_until
from system.test_full_disk import can_mount, fill, small_disk

UNKNOWN_ARTICLE = 2003


def sale(invoice, amount, text, group):
    """A receipt that charges one item to the guest's room."""
    return receipt(invoice, item(amount, text, group), transfer(amount, 4711, "101"))


class Stage:
    def __init__(self, pms, connector):
        self.pms = pms
        self.connector = connector
        self.disk = None  # a file system of the program's own, while it has one
        self.filler = None
        self.program = self.new_program()
        pms.add_guest(4711, "101", FN="Anna", LN="Müller")

    @staticmethod
    def new_program(directory=None):
        program = Program(directory)
        program.install_gui()
        program.environment["ORVAN_SYSTEM_LOAD"] = "0"  # a busy machine is refused the analysis pack
        return program

    def add_account(self, name, password):
        self.program.add_account(name, password)

    def start_new(self, exchange_folder):
        """Starts a new installation, in which only the ports are chosen: a second run beside this one must not meet
        it on the ports that a new installation takes by itself. The tills write into the exchange folder of the
        connector, which lists it as the one folder of its machine."""
        self.connector.remote_path = exchange_folder
        self.connector.json_answers[505] = {"success": True, "data": [{"id": exchange_folder, "name": "exchange"}]}
        self.program.configure({"WebAccess/Port": free_port(), "Debug/Port": free_port(),
                                "Debug/SQLBusyTimeout": 30000})
        self.program.start()

    def start_active(self, settings=None):
        self.program.set_up(self.pms)
        self.program.configure({"Communicator/Port": self.connector.port, **(settings or {})})
        self.program.query('DELETE FROM "Interface.Config.Devices"')
        self.program.add_device(1, file_device(LocalPath=str(self.program.directory), RemotePath="c:/tmp/"), "Tills")
        self.program.start()
        self.program.wait_for_output("ksh: enabled")

    def can_mount(self):
        return can_mount()

    def start_active_on_a_small_disk(self):
        """As `start_active`, with the installation and its accounts on a small file system of its own."""
        self.disk = small_disk()
        access = self.program.read("access.json")
        self.program = self.new_program(self.disk)
        self.program.write("access.json", access.encode())
        self.start_active()

    def fill_the_disk(self, *fetched):
        """Leaves no room. A sale given is in the local postings file, as if it had been fetched just before."""
        staged = self.program.write("staged", document(root(sale(*fetched)))) if fetched else None
        self.filler = fill(self.disk)
        if staged:
            staged.rename(self.program.directory / "postings.pms")

    def make_room(self):
        self.filler.unlink()

    def amounts_booked_when_settled(self):
        """Once the tills' file and the local one are taken and nothing waits to be delivered."""
        wait_until(lambda: self.connector.read(FILE_NAME) is None, "the file to be taken")
        wait_until(lambda: not (self.program.directory / "postings.pms").exists(), "the local file to go")
        self.program.wait_for_empty_queue()
        return sorted(str(booking.amount) for booking in self.pms.bookings)

    def restart(self):
        self.program.restart()

    def freeze(self, frozen):
        self.program.process.send_signal(signal.SIGSTOP if frozen else signal.SIGCONT)

    def trusted_package(self, program):
        """The bytes, in hexadecimal, of an update that access.json lets in."""
        packed = io.BytesIO()
        with zipfile.ZipFile(packed, "w") as package:
            package.writestr("orvan", program)
        access = json.loads(self.program.read("access.json"))
        access["trusted_updates"] = [hashlib.sha256(packed.getvalue()).hexdigest()]
        (self.program.directory / "access.json").write_text(json.dumps(access))
        return packed.getvalue().hex()

    def wait_for_exit(self):
        return self.program.wait_for_exit()

    def addresses(self):
        return {"gui": self.program.gui_address, "pms": self.pms.port, "connector": self.connector.port,
                "free": free_port(), "directory": str(self.program.directory)}

    def push_out_challenges(self):
        """Asks for a login challenge from each of a thousand addresses: the GUI keeps no more, and when all hold as
        many the oldest gives way, which pushes out those that it held."""
        port = int(self.program.setting("WebAccess/Port"))
        for number in range(1000):
            with socket.socket() as stranger:
                stranger.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                stranger.bind((f"127.0.{1 + number // 250}.{1 + number % 250}", 0))
                stranger.connect(("127.0.0.1", port))
                request = f"GET /kiv/login.json HTTP/1.1\r\nConnection: close\r\nx-kiv-t: {number}\r\n\r\n"
                stranger.sendall(request.encode())
                while stranger.recv(1 << 16):
                    pass

    def query(self, sql, *values):
        return self.program.query(sql, *values)

    def setting(self, name):
        return self.program.setting(name)

    def wait_for_output(self, text, count=1):
        self.program.wait_for_output(text, count)

    def connections(self):
        """How many times the program has connected to the connector."""
        return len(self.connector.requests)

    def wait_for_rows(self, sql):
        return wait_until(lambda: self.program.query(sql), sql)

    def peer(self, name, method):
        """For example "pms", "go_away"."""
        getattr(getattr(self, name), method)()

    def know_articles(self, *articles):
        """The PMS refuses charges to any other."""
        post = self.pms.handlers["PostCharge"]

        def post_if_known(request):
            if int(request["TAA"]) not in articles:
                raise Fault(UNKNOWN_ARTICLE)
            return post(request)

        self.pms.handlers["PostCharge"] = post_if_known

    def refuse_next(self, function, code, times=1):
        self.pms.refuse_next(function, code, times=times)

    def refuse_renames(self, times):
        """The connector refuses to rename POSTINGS.DAT, so that the pick-up keeps failing."""
        self.connector.fail_next(MOVE, DENIED, times=times, ref=PICK_UP)

    def check_in(self, reservation, room, name):
        self.pms.check_in(reservation, room, LN=name)

    def sell(self, invoice, amount, text, group):
        """A till charges one item to the guest's room."""
        Till(self.connector).deliver(sale(invoice, amount, text, group))

    def wait_for_failure_lines(self, count):
        """Until failpost.log has that many lines, which it gets a moment after the error list."""
        wait_until(lambda: self.program.read("logs/failpost.log").count("\r") >= count, f"{count} lines")

    def wait_for_bookings(self, count):
        return [int(booking.request["TAA"]) for booking in self.pms.wait_for_bookings(count)]

    def booked_articles(self):
        return [int(booking.request["TAA"]) for booking in self.pms.bookings]

    def finish(self, failed):
        if failed:
            print(f"--- the program's last lines ---\n{self.program.tail(40)}", file=sys.stderr)
        if self.program.running:
            self.program.stop()

    def release(self):
        self.program.kill()
        if self.disk:
            subprocess.run(["umount", "-l", self.disk])
            os.rmdir(self.disk)


def serve(stage):
    for line in sys.stdin:
        name, *arguments = json.loads(line)
        try:
            answer = {"result": getattr(stage, name)(*arguments)}
        except Exception:
            answer = {"error": traceback.format_exc()}
        print(json.dumps(answer), flush=True)


def main():
    with Pms() as pms, Connector() as connector:
        stage = Stage(pms, connector)
        try:
            serve(stage)
        finally:
            stage.release()


if __name__ == "__main__":
    main()
