"""The program installs, runs and removes itself as a service."""
import io
import os
import shutil
import signal
import subprocess
import sys
import zipfile
from concurrent.futures import ThreadPoolExecutor

from peers.pms import PATIENCE
from peers.systemd import Systemd
from system.gui_harness import GuiTest
from system.harness import wait_until

NOBODY = 65534
UPDATE = 11301


class Service(GuiTest):
    def setUp(self):
        super().setUp()
        self.systemd = self.enterContext(Systemd(self.program.output_path, {"ORVAN_WAIT_DIVISOR": "10"}))

    def command(self, *arguments, executable=None, **options):
        """The exit code, and the outcome that is printed last."""
        done = subprocess.run([executable or self.program.executable, *arguments], env=self.systemd.environment,
                              capture_output=True, timeout=4 * PATIENCE, **options)
        self.assertEqual(done.stderr, b"")
        banner, connecting, outcome, end = done.stdout.decode().split("\r\n")
        self.assertEqual((banner, connecting, end), ("vantor Orvan 4.2409", "connecting service ... ", ""))
        return done.returncode, outcome

    def install(self, *options, **how):
        self.assertEqual(self.command("-i", *options, **how), (0, " - service installed and running"))

    def wait_for_log(self, text, count=1):
        wait_until(lambda: self.program.read("orvan.log").count(text) >= count, f"{count} x {text!r} in the log")

    def saved_command_lines(self):
        return [path.read_text().split() for path in self.systemd.registry.glob("SOFTWARE/vantor/kiv/*/cmd")]

    def test_install_starts_the_service_and_uninstall_leaves_nothing(self):
        self.install()
        self.pms.wait_for("KIVLogin")
        unit = self.systemd.unit("Orvan.service")
        self.assertEqual(unit["Unit"]["Description"], "vantor Orvan: vantor interface")
        self.assertEqual((unit["Service"]["Type"], unit["Service"]["RestartSec"]), ("notify", "15"))
        self.assertEqual(self.systemd.enabled, {"Orvan.service"})
        self.assertEqual(self.systemd.registry.stat().st_mode & 0o777, 0o700)
        self.assertEqual(self.command("-i"), (1073 % 256, " - install failed, service already exist"))

        self.assertEqual(self.command("-u"), (0, " - service uninstalled"))
        self.assertEqual(self.systemd.statuses, ["start pending", "running", "stop pending", "stopped"])
        self.assertEqual(self.systemd.exit_codes, [0])
        self.assertRegex(self.program.read("orvan.log"), "(?s)service stopped.*interface stopped")
        self.assertNotIn("interface ready", self.program.output)
        self.assertEqual((list(self.systemd.units.iterdir()), self.systemd.enabled, self.saved_command_lines()),
                         ([], set(), []))
        self.assertEqual(self.command("-u"), (1060 % 256, " - uninstall failed, service does not exist"))

    def test_a_later_start_has_the_saved_options_but_does_not_reset_again(self):
        self.install("-#7", "--stop", "--clear")
        self.wait_for_log("interface ready")
        self.assertNotIn("interface activated", self.program.read("orvan.log"))
        self.assertEqual(self.saved_command_lines(), [["Orvan", "7", "-i", "-#7", "--stop", "--clear"]])
        self.assertEqual(self.systemd.unit("Orvan-7.service")["Unit"]["Description"],
                         "vantor Orvan - 7: vantor interface")

        [saved] = self.systemd.registry.glob("SOFTWARE/vantor/kiv/*/cmd")
        saved.write_text(saved.read_text() + " --reset")
        self.systemd.process.kill()
        self.wait_for_log("interface activated")
        self.assertEqual(list(self.program.directory.glob("data.kiv.*")), [])
        self.assertEqual(self.admin().dashboard["meta"]["label"], "7")

    def test_an_interface_that_ends_by_itself_is_started_again(self):
        self.install()
        self.wait_for_log("interface ready")
        self.console(port=int(self.program.setting("Debug/Port"))).send("shutdown")
        self.systemd.wait_for_status("running", 2)
        self.assertEqual((self.systemd.statuses, self.systemd.exit_codes), (["start pending", "running"] * 2, [0]))

    def test_a_new_program_that_never_gets_ready_is_taken_back(self):
        self.install()
        self.wait_for_log("interface ready")
        program = self.program.executable.read_bytes()
        self.assertEqual((self.program.directory / "update/orvan.previous").read_bytes(), program)
        packed = io.BytesIO()
        with zipfile.ZipFile(packed, "w") as package:
            package.writestr("orvan", '#!/bin/sh\n[ "$1" = --version ] && exit 0\nexit 3\n')
        self.trust(packed.getvalue())
        page = self.admin()
        self.assertEqual(page.upload("orvan.zip", packed.getvalue()), 200)
        page.send(UPDATE)

        self.systemd.wait_for_status("running", 2)
        self.assertEqual(self.systemd.exit_codes, [0, 3])
        self.assertEqual(self.program.executable.read_bytes(), program)
        self.wait_for_log("update: orvan.zip taken back, its program ended before it had run for a while")
        wait_until(lambda: any("orvan.zip taken back" in text for level, text in self.program.errors()
                               if level == "alert"), "the alert")
        self.assertEqual(sorted(path.name for path in (self.program.directory / "update").iterdir()),
                         ["orvan.previous"])

    def test_a_new_program_that_ends_soon_after_it_got_ready_or_with_the_final_code_is_taken_back_and_restarted(self):
        ready_then_ends = f"""#!{sys.executable}
import os, socket, sys, time
if sys.argv[1:] == ["--version"]:
    sys.exit(0)
with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as notify:
    notify.sendto(b"STATUS=new\\nREADY=1", os.environ["NOTIFY_SOCKET"])
time.sleep(0.5)
"""
        ends_as_if_the_database_were_damaged = '#!/bin/sh\n[ "$1" = --version ] && exit 0\nexit 65\n'
        self.install()
        self.wait_for_log("interface ready")
        program = self.program.executable.read_bytes()
        for script, code in ((ready_then_ends, 0), (ends_as_if_the_database_were_damaged, 65)):
            with self.subTest(code=code):
                packed = io.BytesIO()
                with zipfile.ZipFile(packed, "w") as package:
                    package.writestr("orvan", script)
                self.trust(packed.getvalue())
                page = self.admin()
                self.assertEqual(page.upload("orvan.zip", packed.getvalue()), 200)
                runs, alerts = self.systemd.statuses.count("running"), self.program.read("orvan.log").count(
                    "orvan.zip taken back")
                page.send(UPDATE)

                self.systemd.wait_for_status("running", runs + 1)
                self.assertEqual(self.systemd.exit_codes[-2:], [0, code])
                self.assertEqual(self.program.executable.read_bytes(), program)
                self.wait_for_log("update: orvan.zip taken back, its program ended before it had run for a while",
                                  alerts + 1)
                self.assertEqual(sorted(path.name for path in (self.program.directory / "update").iterdir()),
                                 ["orvan.previous"])
        self.assertEqual(len([text for level, text in self.program.errors()
                              if level == "alert" and "orvan.zip taken back" in text]), 2)

    def test_a_database_that_cannot_be_used_ends_the_service_until_someone_restores_it(self):
        (self.program.directory / "data.kiv").write_bytes(b"no database " * 1000)
        code, outcome = self.command("-i")
        self.assertRegex(outcome, r"^ - install failed, error: ")
        self.assertNotEqual(code, 0)
        self.assertEqual((self.systemd.exit_codes, self.systemd.process), ([65], None))
        self.assertEqual(self.systemd.statuses, ["start pending"])  # never ready
        self.assertEqual(self.systemd.unit("Orvan.service")["Service"]["RestartPreventExitStatus"], "65")
        self.assertIn("is no database; the file is left as it is", self.program.output)

    def test_a_pause_waits_for_the_start_up_and_a_continue_ends_it(self):
        with ThreadPoolExecutor() as background, self.program.database() as locked:
            locked.execute("PRAGMA locking_mode=EXCLUSIVE")
            locked.execute("BEGIN EXCLUSIVE")  # holds the start-up back
            installed = background.submit(self.install)
            self.systemd.wait_for_status("start pending")
            self.systemd.process.send_signal(signal.SIGUSR1)
        installed.result()
        self.systemd.wait_for_status("paused")
        self.wait_for_log("interface deactivated")

        self.systemd.process.send_signal(signal.SIGUSR2)
        self.wait_for_log("interface activated", 2)
        self.systemd.process.send_signal(signal.SIGUSR1)
        self.systemd.wait_for_status("pause pending", 2)
        self.systemd.stop()
        self.assertEqual(self.systemd.statuses[:7], ["start pending", "running", "pause pending", "paused",
                                                     "continue pending", "running", "pause pending"])
        self.assertEqual((self.systemd.statuses[-2:], self.systemd.exit_codes), (["stop pending", "stopped"], [0]))
        self.assertEqual(self.program.setting("System/Active"), "1")

    def test_a_stop_is_handled_while_a_pause_waits_for_the_start_up(self):
        with ThreadPoolExecutor() as background, self.program.database() as locked:
            locked.execute("PRAGMA locking_mode=EXCLUSIVE")
            locked.execute("BEGIN EXCLUSIVE")  # holds the start-up back
            # The start that the install asks for is stopped before it is ready, and the install may say so.
            installed = background.submit(self.command, "-i")
            self.systemd.wait_for_status("start pending")
            self.systemd.process.send_signal(signal.SIGUSR1)
            stopped = background.submit(self.systemd.stop)
            self.systemd.wait_for_status("stop pending")
        installed.result()
        stopped.result()
        self.assertEqual(self.systemd.statuses[-2:], ["stop pending", "stopped"])
        self.assertNotIn("paused", self.systemd.statuses)

    def test_systemd_accepts_the_unit_of_a_program_in_an_awkward_folder(self):
        folder = self.program.directory / "100% Hôtel $HOME"
        folder.mkdir()
        self.install("-m", executable=shutil.copy(self.program.executable, folder))
        [path] = self.systemd.units.iterdir()
        self.assertRegex(path.name, r"^Orvan-\d+\.service$")
        self.assertIn("vantor Orvan (100%% Hôtel $HOME)", path.read_text())
        verdict = subprocess.run(["systemd-analyze", "verify", path], capture_output=True, text=True)
        self.assertEqual(verdict.returncode, 0, verdict.stderr)
        self.assertNotIn(path.name, verdict.stderr)

    def test_what_cannot_be_done_says_why_and_leaves_no_unit(self):
        self.assertEqual(self.command("-install"), (22, " - missing or wrong parameters"))
        self.assertEqual(self.command("-i", '-#1"\nExecStartPre=/bin/false'),
                         (123, " - install failed, error: 123 (123)"))
        self.systemd.failing.add("enable")
        self.assertEqual(self.command("-i"), (1053 % 256, " - install failed, error: 1053 (1053)"))

        self.systemd.units.chmod(0o555)
        visitor = {"executable": shutil.copy(self.program.executable, self.systemd.units.parent),
                   "user": NOBODY if os.geteuid() == 0 else None}
        self.assertEqual(self.command("-i", **visitor), (5, " - install failed (missing admin rights), error: 5"))
        self.assertEqual(self.command("-u", **visitor),
                         (5, " - uninstall failed, access denied or missing admin rights"))

        self.systemd.units.rmdir()  # which also shows that it is empty
        self.assertEqual(self.command("-i"), (6, " - install failed, error: 6 (6)"))
