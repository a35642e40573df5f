"""What an operator does to a live interface through the telnet console."""
import re

from peers import connector_frames as frames
from peers.telnet import BREAK, ECHO, IAC, SUPPRESS_GO_AHEAD, WILL, WONT
from system.connector_harness import ConnectorTest, file_device, server_device
from system.harness import ProgramTest, wait_until


def rows(listing):
    """The lines below the header, split where two blanks or more stand."""
    return [re.split(r"  +", line.strip()) for line in listing.splitlines() if line.strip()][1:]


def wait_for_login(console):
    """Until the summary shows the link to the PMS in green."""
    wait_until(lambda: console.run("cd /", "dir") and b"38;5;82mcom-server" in console.raw, "the login")


class Activation(ProgramTest):
    def test_the_interface_is_activated_deactivated_and_restarted(self):
        self.program.configure({"System/Active": 0, "System/StationNumber": 0})
        self.program.start()
        console = self.console()
        console.run("activate")
        self.assertRegex(console.raw, rb"(?s)\x1b\[\?25l.*\.\0{139}.*\x1b\[\?25h")
        self.assertRegex(self.console().run("dir"), r"status: +deactivated")
        self.assertEqual(self.program.setting("System/Active"), "0")

        self.program.configure({"System/StationNumber": 11})
        self.assertRegex(console.run("activate", "dir"), r"status: +activated +warnings: +\d")
        self.assertEqual(self.program.setting("System/Active"), "1")
        self.assertEqual(console.run("activate"), "interface already activated\n")
        wait_for_login(console)
        self.assertRegex(console.run("dir"), rf"(?s)com-server +127\.0\.0\.1:{self.pms.port} .*pms: +21\.100")

        console.run("restart kiv")
        self.assertEqual(self.program.count("interface activated"), 2)
        self.assertRegex(console.run("deactivate", "dir"), r"dispatcher: +deactivated")
        self.assertEqual(self.program.setting("System/Active"), "0")

    def test_with_the_database_closed_no_command_does_harm(self):
        self.activate()
        self.assertRegex(self.console().run("stop kiv sql", "dir"), r"database: +disconnected")

        console = self.console()
        self.assertNotIn("sql version", console.run("check"))
        for directory in ("automate", "dev", "nvia", "task", "proc", "proc/msg", "user", "sql"):
            self.assertNotIn("unknown", console.run("cd /" + directory, "dir"))
        console.run("syncstatus", "csa", "refresh", "import", "backup", "stop ksh", "start ksh", "start log", "stop log",
                    "restart dev 1", "kill sid 1", "kill dev", "kill ref 1", "select 1", "backup sql", "xxx",
                    *(f"clear {what}" for what in ("inhouse", "messages", "history", "error", "backup", "taa", "eod")))

        self.assertRegex(console.run("start kiv", "cd /", "dir"), r"(?s)status: +activated.*integrity: +ok")
        self.program.wait_for_output("ksh: enabled", 2)
        self.assertNotIn("exception", self.program.output)

    def test_a_stop_ends_the_wait_for_an_activation_that_never_comes(self):
        self.program.start("--stop")
        console = self.console()
        [scheduler] = rows(console.run("cd proc", "dir /ftask"))[:-2]
        self.assertEqual(rows(console.run("stop pid " + scheduler[0], "dir /fTASK"))[0][3], "2")
        self.assertEqual(rows(console.run(f"start pid {int(scheduler[0], 16)}", "dir /fTASK"))[0][3], "1")

        console.run("stop pid " + scheduler[0])
        console.send("activate")
        self.program.wait_for_output("_kiv_activate")
        self.program.stop()
        self.assertNotIn("interface activated", self.program.output)

    def test_tasks_and_threads_are_listed_and_a_task_is_removed(self):
        self.program.wait_divisor = 1
        self.program.configure({"Debug/StartDelay": 3600})
        self.program.start()
        console = self.console()
        [start] = [row for row in rows(console.run("cd task", "dir")) if row[1] == "_kiv_start"]
        self.assertRegex(" ".join(start[2:]), r"^pending \d{4}\.\d\d\.\d\d \d\d:\d\d:\d\d .*\d\dm \d\ds$")
        self.assertNotIn("_kiv_start", console.run("kill task " + start[0], "dir"))

        self.assertRegex(console.run("cd /proc", "dir /ut"), r"\n 0x[0-9A-F]{6} +(0d 00:\d\d:\d\d\.\d{3}\.\d{3} +){2}1 +-?\d+ +\d{4}\.")
        [process] = rows(console.run("dir /f("))
        self.assertEqual(int(process[0], 16), self.program.process.pid)
        self.assertRegex(console.run("time"), r"^\d{4}\.\d\d\.\d\d [\d:.]{12} dst: [01] gmt: -?\d+\n$")
        self.assertRegex(console.run("ping 127.0.0.1"), "pinging 127.0.0.1|sorry, not allowed")


class Messages(ProgramTest):
    def setUp(self):
        super().setUp()
        self.program.configure({"Features/AuthorizationSwitch": 0})  # no device is there to be told of guests

    def start_held(self):
        """Returns a console once the PMS is found, with delivery held from the start."""
        self.program.start("--stop")
        console = self.console()
        console.run("stop ksh", "activate")
        self.await_delivery_attempt(console)
        return console

    def await_delivery_attempt(self, console):
        wait_for_login(console)
        wait_until(lambda: "_start_messages" not in console.run("cd /task", "dir"), "the attempt to start delivery")
        console.run("cd /")

    def test_held_messages_wait_through_an_inhouse_check_and_a_restart(self):
        self.pms.add_guest(4711, "101")
        self.activate()
        console = self.console()
        self.pms.hold("InhouseInquiry")
        console.run("syncstatus")
        self.pms.wait_for("InhouseInquiry")

        console.run("stop ksh")
        self.store_errors("first", "second")
        self.pms.resume("InhouseInquiry")
        wait_until(lambda: not self.program.query("SELECT 1 FROM Messages WHERE MessageID=12"), "the end of the check")
        self.await_delivery_attempt(console)
        self.assertRegex(console.run("dir"), r"messages: +deactivated ! +orders: +[1-9]")
        console.run("restart kiv")
        self.await_delivery_attempt(console)
        self.assertEqual((self.interface_errors(), self.pms.received("GuestInquiry")), ([], []))
        self.assertEqual(self.program.count("ksh: enabled"), 1)

        console.run("start ksh")
        self.program.wait_for_empty_queue()
        self.assertEqual(self.interface_errors(), ["first", "second"])

    def test_a_killed_message_makes_way_for_the_next_whether_it_waits_or_is_in_work(self):
        self.store_errors("waiting", "in work", "survivor")
        console = self.start_held()
        self.pms.hold("InterfaceError")
        console.run("kill ref 0", "kill ref 1", "start ksh")
        self.pms.wait_for("InterfaceError")
        self.assertRegex(console.run("cd automate", "dir"), r"\n 5 +1 +busy +0x.* 2    \S")

        console.run("kill ref 2")
        self.pms.resume("InterfaceError")
        self.program.wait_for_empty_queue()
        self.assertEqual(self.interface_errors(), ["in work", "survivor"])

    def test_the_message_of_a_killed_automate_is_delivered_again(self):
        self.store_errors("first", "second")
        self.pms.hold("InterfaceError")
        self.activate()
        self.pms.wait_for("InterfaceError")

        self.assertEqual(self.console().run("kill automate 5.1"), "shutdown automate '5.1'\n")
        self.pms.resume("InterfaceError")
        self.program.wait_for_empty_queue()
        self.assertEqual(self.interface_errors(), ["first", "first", "second"])

    def test_a_restore_brings_back_rows_queue_and_cache_and_leaves_delivery_held(self):
        self.program.configure({"Debug/SQLInhouseCache": 1})
        self.store_errors("saved")
        console = self.start_held()
        self.assertEqual(console.run("backup sql"), "backup successful\n")
        console.run("kill ref 1")
        self.pms.check_in(4711, "101")
        self.assertRegex(console.run("check"), r"cached reservations: +1")

        self.assertEqual(console.run("restore sql"), "restore successful\n")
        self.assertRegex(console.run("check"), r"cached reservations: +0")
        self.assertRegex(console.run("dir"), r"messages: +deactivated ! +orders: +1 ")
        console.run("start ksh")
        self.program.wait_for_empty_queue()
        self.assertEqual((self.interface_errors(), self.pms.received("GuestInquiry")), (["saved"], []))

    def test_a_backup_from_before_the_first_activation_can_be_restored_and_an_empty_file_cannot(self):
        self.program.start("--stop")
        console = self.console()
        console.run("backup sql", "activate")
        self.program.wait_for_output("ksh: enabled")
        self.assertEqual(console.run("restore sql"), "restore successful\n")
        self.pms.check_in(4711, "101")
        self.pms.wait_for("GuestInquiry")

        (self.program.directory / "data.kiv.backup").write_bytes(b"")
        self.assertEqual(console.run("restore sql"), "restore failed\n")
        self.assertEqual(console.run("cd sql", "select 1; delete from Guests"), "permission required\n")
        self.assertEqual(rows(console.run("select ResNo, RoomName from Guests")), [["4711", "101"]])


class Devices(ConnectorTest):
    def start(self, *devices):
        self.use_devices(*devices)
        self.program.start()
        self.program.wait_for_output("remote device activated", len(devices))
        return self.console()

    def test_devices_are_listed_with_their_settings_and_connections(self):
        serial = file_device(DeviceType=2, Port="COM1", BaudRate=9600, Parity="NOPARITY", DataSize=8, StopBits="ONESTOPBIT")
        console = self.start(serial, file_device(DeviceType=3, IP="10.0.0.9", Port=23), server_device())
        with self.connector.changing():
            handle = self.connector.device(2).add_handle()
        wait_until(lambda: f"hnd: {handle}" in console.run("cd /nvia", "dir /a"), "the connection")

        self.assertEqual([row[:3] + row[4:7] for row in rows(console.run("dir"))], [
            ["1", "serial device", "remote activated", "-", "1", "127.0.0.1"],
            ["2", "socket client", "remote activated", "1", "1", "127.0.0.1"],
            ["3", "socket server swarm", "remote activated", "0", "1", "127.0.0.1"]])
        self.assertEqual(rows(console.run("cd /dev", "dir")), [
            ["1", "serial device", "COM1,9600,N,8,1", "1", "-", "0", "0", "device 1"],
            ["2", "socket client", "10.0.0.9:23", "1", "1", "0", "0", "device 2"],
            ["3", "socket server swarm", "0", "1", "0", "0", "0", "device 3"]])

        self.connector.go_away()
        wait_until(lambda: console.run("cd /nvia", "dir").count("disconnected") == 3, "the loss of the connector")

    def test_a_device_is_restarted_by_number_or_session_and_so_is_its_connector(self):
        console = self.start(file_device())
        device = self.connector.device()
        for count, command in enumerate(("restart dev 1", "kill sid {}", "shutdown 1"), 2):
            answer = console.run(command.format(device.sid))
            device = self.connector.device(other_than=device)
            self.program.wait_for_output("remote device activated", count)
        self.assertEqual(answer, "shutdown connector '1'\n")
        self.assertEqual(len(self.connector.wait_for_frames(frames.RESET, 2)), 2)

    def test_typing_goes_to_a_device_until_break_or_the_end_of_the_device(self):
        console = self.start(file_device(), file_device(DeviceType=3))
        self.assertEqual(console.run("cd dev", "cd 9"), "directory not found\n")
        for leave in (bytes([IAC, BREAK]), b"x"):
            console.run("cd 2")
            self.assertRegex(console.prompt, ":/dev/2/ # $")
            self.assertIn(bytes([IAC, WILL, ECHO, IAC, WILL, SUPPRESS_GO_AHEAD]), console.raw)
            if leave == b"x":
                self.assertEqual(self.console().run("kill dev 2"), "shutdown device '2'\n")
            else:
                console.send("shutdown")
                self.program.wait_for_output("received 10 bytes")

            console.send(leave)
            console.answer()
            self.assertRegex(console.prompt, ":/dev/ # $")
            self.assertIn(bytes([IAC, WONT, ECHO, IAC, WONT, SUPPRESS_GO_AHEAD]), console.raw)
