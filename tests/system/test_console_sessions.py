"""The telnet console's door: accounts, the login dialog, and clients that mean harm."""
import collections
import contextlib
import json
import random
import re
import socket
import subprocess
import threading
import time

from peers.telnet import (BREAK, DO, ECHO, IAC, SB, SUPPRESS_GO_AHEAD, WILL, WINDOW_SIZE, WONT, Telnet, visible,
                          window_size)
from system.harness import REPOSITORY, ProgramTest, wait_until


class SessionTest(ProgramTest):
    def connect(self, source="127.0.0.1"):
        return self.enterContext(Telnet(self.program.console_port, source))

    def admits(self, user, password, source="127.0.0.1"):
        with Telnet(self.program.console_port, source) as client:
            client.give_login(user, password)
            client.send("")
            return client.read_until(b"user: | # ").endswith(b" # ")


class Login(SessionTest):
    def test_the_dialog_hides_the_password_and_starts_again_after_a_wrong_one(self):
        self.program.add_account("anna", "right one")
        self.program.start("--stop")
        client = self.connect()
        self.assertEqual(client.read_until(b"user: "),
                         bytes([IAC, DO, WINDOW_SIZE, IAC, DO, ECHO, IAC, DO, SUPPRESS_GO_AHEAD])
                         + b"\x1b[8;40;140t\x1b[2J\x1b[H\x1b[38;5;255muser: ")
        client.send("anna")
        self.assertIn(bytes([IAC, WILL, ECHO]), client.read_until(b"password: "))
        client.send(b"wrong one\r\0shutdown\r\0")
        self.assertEqual(client.read_until(b"user: "), bytes([IAC, WONT, ECHO]) + b"\r\n\x1b[38;5;255muser: ")
        client.send(b"ANNA\r\nright one\r\n")
        client.answer()
        self.assertRegex(client.prompt, r"^\d+@orvan:/ # $")

        client.close()
        self.program.wait_for_output("console: destroy '")
        self.assertIn("console: login 'anna' rejected (client: 127.0.0.1)", self.program.output)
        self.assertIn("console: login 'ANNA' accepted (client: 127.0.0.1)", self.program.output)
        self.assertNotRegex(self.program.output, "(right|wrong) one")

    def test_a_client_has_a_minute_to_log_in_and_then_stays(self):
        self.program.add_account("anna", "right one")
        self.program.start("--stop")
        connected = time.monotonic()
        stranger, member = self.connect(), self.connect().log_in("anna", "right one")
        stranger.give_login("anna", "wrong one")
        for _ in range(3):
            stranger.send("anna")  # the echo of each keeps nothing open
        stranger.read_to_end()
        # The test build waits six seconds in place of sixty.
        self.assertGreater(time.monotonic() - connected, 5.9)
        self.assertEqual(member.run("cd /user", "dir").count("anna"), 1)

    def test_ten_clients_that_never_log_in_keep_no_operator_out(self):
        self.program.start("--stop")
        silent = [self.connect() for _ in range(10)]
        for client in silent:
            client.read_until(b"user: ")
        self.assertIn("status:", self.console().run("dir"))
        self.assertEqual(silent[0].read_to_end(), b"")

    def test_a_stranger_who_comes_again_and_again_from_one_address_keeps_no_operator_out(self):
        self.program.add_account("anna", "right one")
        self.program.start("--stop")
        for pause in (0.2, 0.02):  # five and fifty new connections a second, the newest twelve kept open
            stop, opened = threading.Event(), []

            def churn():
                kept = collections.deque()
                while not stop.wait(pause):
                    with contextlib.suppress(OSError):
                        kept.append(Telnet(self.program.console_port, "127.0.0.2"))
                        opened.append(True)
                    if len(kept) > 12:
                        kept.popleft().close()
                for client in kept:
                    client.close()

            stranger = threading.Thread(target=churn)
            stranger.start()
            try:
                wait_until(lambda: len(opened) > 12, "a crowd from the stranger")
                for _ in range(5):
                    with Telnet(self.program.console_port) as operator:
                        operator.read_until(b"user: ")
                        arrived = len(opened)
                        wait_until(lambda: len(opened) > arrived + 12, "strangers while the operator types")
                        operator.send("anna")
                        operator.read_until(b"password: ")
                        operator.send("right one")
                        operator.send("")
                        self.assertTrue(operator.read_until(b"user: | # ").endswith(b" # "))
            finally:
                stop.set()
                stranger.join()
        self.assertLess(self.program.count("(client: 127.0.0.2)"), 10)

    def test_a_session_ends_after_half_an_hour_without_a_keystroke_or_an_output(self):
        self.program.wait_divisor = 100  # eighteen seconds in place of thirty minutes, and 0.6 s to log in
        self.program.add_account("anna", "right one")
        self.program.start("--stop")
        began = time.monotonic()
        idle, busy = self.logged_in("anna", "right one"), self.logged_in("anna", "right one")

        def sessions():
            time.sleep(0.5)  # the pace of the busy one's typing
            return re.findall(r"^ \d+ +127\.0\.0\.1 +anna", busy.run("cd /user", "dir"), re.MULTILINE)

        wait_until(lambda: len(sessions()) == 1, "the end of the idle session")
        self.assertGreater(time.monotonic() - began, 18)
        self.assertEqual(idle.read_to_end(), b"")
        self.assertIn("status:", busy.run("cd /", "dir"))

    def logged_in(self, user, password):
        """A session, once a busy machine has logged it in within the time that the test build leaves."""
        for _ in range(10):
            with contextlib.suppress(AssertionError, ConnectionError):
                return self.connect().log_in(user, password)
        self.fail("no login within its time")

    def test_wrong_passwords_slow_the_next_try_on_any_connection(self):
        self.program.add_account("anna", "right one")
        self.program.start("--stop")
        accepted = "console: login 'anna' accepted (client: 127.0.0.2)"
        # A machine too busy to send the right password within the wait has it get in at once, which forgets the
        # failures: then another address fails anew.
        for attempt in range(1, 20):
            first = self.connect(f"127.0.1.{attempt}")
            start = time.monotonic()
            for _ in range(5):
                first.read_until(b"user: ")
                first.send("anna")
                first.read_until(b"password: ")
                sent = time.monotonic()
                first.send("wrong one")
                first.send("")
            # The test build divides the delays by ten: 0.1, 0.2, 0.4 and 0.8 s so far, and now 1.6 s.
            self.assertGreater(time.monotonic() - start, 1.4)
            # A try from another address meanwhile is checked all the same, and answered once the wait is over.
            self.assertTrue(self.admits("anna", "right one", "127.0.0.2"), "the failures kept the account out")
            answered = time.monotonic()
            self.program.wait_for_output(accepted, count=attempt)
            if self.program.run_output.rsplit(accepted, 1)[1].startswith(", during the wait after a failure"):
                break
        else:
            self.fail("no try came during the wait")
        # The wait began once the last failure was checked, after it was sent.
        self.assertGreater(answered - sent, 1.5)

    def test_many_connections_from_one_address_get_one_checked_guess_in_each_wait(self):
        # The test build divides the delays by ten. The nth guess that is checked comes after the first n - 1 waits.
        delays = [0.1, 0.2, 0.4, 0.8, 1.6] + [3.0] * 100
        connections, rounds = 8, 3
        self.program.add_account("anna", "right one")
        self.program.start("--stop")
        strangers = [self.connect("127.0.1.9") for _ in range(connections)]
        start = time.monotonic()
        for _ in range(rounds):
            for stranger in strangers:
                stranger.give_login("anna", "wrong one")
                stranger.send("")
        self.program.wait_for_output("console: login 'anna' rejected (client: 127.0.1.9)")
        self.assertTrue(self.admits("anna", "right one", "127.0.1.10"), "the stranger kept the owner out")
        for stranger in strangers:
            stranger.read_until(b"user: ")
        elapsed = time.monotonic() - start

        # Every try is logged, whether its guess was checked or not.
        self.program.wait_for_output("console: login 'anna' rejected", count=connections * rounds)
        checked = self.program.count("console: login 'anna' rejected (client: 127.0.1.9)")
        possible = next(count for count in range(1, len(delays)) if sum(delays[:count]) > elapsed)
        self.assertLessEqual(checked, possible, f"in {elapsed:.1f} s")
        self.assertEqual(self.program.count("console: login 'anna' rejected unchecked (client: 127.0.1.9), during the "
                                            "wait after a failure, answered in "), connections * rounds - checked)

    def test_only_an_account_that_the_file_holds_now_gets_in(self):
        def add_account(*arguments, password=""):
            return subprocess.run([REPOSITORY / "scripts/add-account", "--directory", self.program.directory, *arguments],
                                  input=password + "\n", capture_output=True, text=True)

        self.program.start("--stop")
        self.assertFalse(self.admits("", ""))
        path = self.program.directory / "access.json"
        path.write_text(json.dumps({"trusted_updates": ["0" * 64]}))

        first = add_account("Support", "--random").stdout.split()[-1]
        add_account("browser", "--rights", "web", password="secret")
        self.assertTrue(self.admits("support", first))
        self.assertFalse(self.admits("browser", "secret"))

        add_account("support", password="größer")
        self.assertNotEqual(add_account("support", password="").returncode, 0)
        self.assertFalse(self.admits("support", first))
        self.assertTrue(self.admits("support", "größer"))
        self.assertEqual(path.stat().st_mode & 0o777, 0o600)
        self.assertEqual(json.loads(path.read_text())["trusted_updates"], ["0" * 64])

        path.write_text(path.read_text()[:-5])
        self.assertNotEqual(add_account("other", password="secret").returncode, 0)
        self.assertFalse(self.admits("support", "größer"))
        self.assertIn("access.json is malformed", self.program.output)

    def test_a_taken_port_gives_way_to_the_next_and_no_port_means_no_console(self):
        taken = self.enterContext(socket.create_server(("", 0))).getsockname()[1]
        self.program.configure({"Debug/Port": taken})
        self.program.start("--stop")
        self.assertGreater(self.program.console_port, taken)
        self.console()
        for port in (0, -1):
            self.program.configure({"Debug/Port": port})
            self.program.restart("--stop")
            self.assertEqual(self.program.count("service port: passiv"), 1)


class Clients(SessionTest):
    def setUp(self):
        super().setUp()
        self.program.start("--stop")
        self.operator = self.console()

    def sessions(self):
        return re.findall(r"^ (\d+) +(\S+) *(\S*)", self.operator.run("cd /user", "dir"), re.MULTILINE)

    def test_a_new_connection_never_inherits_a_login_and_the_eleventh_takes_the_place_of_one_that_never_logged_in(self):
        for _ in range(30):
            self.operator.send("cd /user\r\ndir")
            self.console().close()  # it waits for "user: "
            self.operator.answer(), self.operator.answer()
        wait_until(lambda: len(self.sessions()) == 1, "the end of the sessions")

        silent = [self.connect() for _ in range(9)]
        for client in silent:
            client.read_until(b"user: ")
        self.connect().read_until(b"user: ")
        # The newest of the address that holds the most; the lines of the clients after the first are counted.
        self.assertEqual(silent[-1].read_to_end(), b"")
        self.assertEqual([session[1:] for session in self.sessions()], [("127.0.0.1", "operator")] + [("127.0.0.1", "")] * 9)
        self.program.wait_for_output("more clients of its address, whose lines are left out")

    def test_an_endless_line_ends_its_connection_and_is_never_run(self):
        client = self.console()
        try:
            client.send(b"shutdown 1" + b" " * 70_000 + b"\r\nshutdown\r\n")
        except ConnectionError:
            pass
        self.assertEqual(client.read_to_end(), b"")
        self.assertNotIn("shutdown", self.operator.run("cd /", "dir"))

    def test_an_endless_subnegotiation_and_noise_let_nobody_in_and_the_others_are_served(self):
        client = self.connect()
        client.send(bytes([IAC, SB, WINDOW_SIZE]) + bytes(2_000_000))
        self.assertIn("status:", self.operator.run("dir"))

        alphabet = bytes([IAC] * 6 + [SB, 240, BREAK, WILL, WONT, DO, 254, 0, 1, 3, 10, 13, 13, 31, 65, 228])
        client.send(bytes(random.Random(11).choices(alphabet, k=20_000)))
        client.socket.shutdown(socket.SHUT_WR)
        answers = visible(client.read_to_end())
        self.assertIn("password: ", answers)
        self.assertNotIn(" # ", answers)
        self.assertIn("status:", self.operator.run("dir"))

    def test_a_result_fits_the_window_that_the_client_reports(self):
        wide = "select printf('%.200c', 'a') one, 'Müller' two, printf('%.200c', 'b') three"
        self.operator.run("cd sql")
        for columns, expected in ((80, 80), (160, 160), (0, 160), (1, 6)):
            for byte in window_size(columns):
                self.operator.send(bytes([byte]))
            self.assertEqual({len(line) for line in self.operator.run(wide).splitlines() if line}, {expected})

    def test_kill_socket_ends_a_session_and_spares_the_programs_files(self):
        victim = self.console()
        self.operator.run("kill socket", "kill socket 0", "kill socket " + victim.prompt.partition("@")[0])
        self.assertEqual(victim.read_to_end(), b"")
        self.assertRegex(self.operator.run("dir"), r"database: +connected +integrity: +ok")

    def test_shutdown_ends_the_program_and_every_session(self):
        other = self.console()
        self.operator.send("shutdown")
        self.assertEqual(self.program.wait_for_exit(), 0)
        self.assertEqual(other.read_to_end(), b"")
