"""An update takes effect wholly or not at all."""
import hashlib
import io
import json
import os
import zipfile
from pathlib import Path

from system.gui_harness import SITE, GuiTest, build_store
from system.harness import wait_until

UPDATE = 11301
NEW_PROGRAM = "#!/bin/sh\necho the new program\n"


def package(files):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name, text in files.items():
            archive.writestr(name, text)
    return buffer.getvalue()


def huge_package():
    """A package of a few hundred kilobytes that unpacks to more than 512 MiB."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("orvan", NEW_PROGRAM)
        with archive.open("padding", "w", force_zip64=True) as padding:
            for _ in range(513):
                padding.write(bytes(1 << 20))
    return buffer.getvalue()


def children(pid):
    """The processes of which it is the parent, ended ones that nobody has waited for included."""
    found = []
    for entry in Path("/proc").iterdir():
        try:
            if entry.name.isdigit() and int((entry / "stat").read_text().rpartition(")")[2].split()[1]) == pid:
                found.append(entry.name)
        except OSError:
            pass  # it has ended meanwhile
    return found


class Updates(GuiTest):
    def setUp(self):
        super().setUp()
        self.home = self.program.directory
        self.kept = self.home / "update/orvan.previous"
        self.trial = self.home / "update/orvan.trial"
        (self.home / "notes.txt").write_text("old")
        self.program.start("--stop")
        self.page = self.admin()

    def upload(self, name, content, trusted=True):
        access = json.loads(self.program.read("access.json"))
        self.grant_access(**{**access, "trusted_updates": [hashlib.sha256(content).hexdigest()] * trusted})
        self.assertEqual(self.page.upload(name, content), 200)
        self.page.send(UPDATE)

    def test_a_trusted_package_replaces_the_program_which_then_stops(self):
        program = self.program.executable.read_bytes()
        self.upload("orvan.zip", package({"./orvan": NEW_PROGRAM, "notes.txt": "new", "docs/": "", "docs/a/b": "deep"}))
        self.assertEqual(self.program.wait_for_exit(), 0)
        self.assertEqual((self.program.read("notes.txt"), self.program.read("docs/a/b")), ("new", "deep"))
        self.assertEqual(sorted(self.home.glob("update/*")) + list(self.home.glob(".~*")), [self.kept, self.trial])
        self.assertEqual(self.kept.read_bytes(), program)
        self.assertEqual(self.trial.read_text(), "installed orvan.zip\n")
        self.program.launch()
        self.program.wait_for_output("the new program")
        self.program.wait_for_exit()

    def test_a_package_confirmed_during_an_install_waits_for_the_next_start(self):
        program = self.program.executable.read_bytes()
        waiting = self.home / "update/orvan.zip"
        # Its trial lasts until the second package has come.
        trying = self.home / "trying"
        first = package({"orvan": f'#!/bin/sh\nif [ "$1" = --version ]; then\ntouch "{trying}"\n'
                                  f'while [ ! -e "{waiting}" ]; do sleep 0.05; done\nexit 0\nfi\necho the first\n'})
        second = package({"orvan": NEW_PROGRAM})
        access = json.loads(self.program.read("access.json"))
        self.grant_access(**{**access, "trusted_updates": [hashlib.sha256(c).hexdigest() for c in (first, second)]})
        self.assertEqual(self.page.upload("orvan.zip", first), 200)
        self.page.send(UPDATE)
        wait_until(trying.exists, "the trial of the first")
        self.assertEqual(self.page.upload("orvan.zip", second), 200)
        self.page.send(UPDATE)

        self.assertEqual(self.program.wait_for_exit(), 0)
        self.assertEqual(self.program.output.count("update: orvan.zip installed"), 1)
        self.assertIn("echo the first", self.program.read("orvan"))
        self.assertEqual(waiting.read_bytes(), second)

        self.program.executable.write_bytes(program)
        self.program.wait_divisor = 100
        self.program.launch("-c", "--stop")
        self.assertEqual(self.program.wait_for_exit(), 0)
        self.assertEqual(self.program.output.count("update: orvan.zip installed"), 2)
        self.assertEqual(self.program.read("orvan"), NEW_PROGRAM)
        self.assertFalse(waiting.exists())

    def test_a_package_that_is_refused_changes_nothing(self):
        outside = self.new_program().directory
        (self.home / "link").symlink_to(outside)
        program = self.program.executable.read_bytes()
        good = {"notes.txt": "new", "added.txt": "new", "orvan": NEW_PROGRAM}
        cases = [
            (package(good), False, "its SHA-256 is not among the trusted updates"),
            (package(good)[:-30], True, "it is no zip archive"),
            (package(good).replace(b"echo", b"ECHO"), True, "orvan cannot be unpacked"),
            (package({"notes.txt": "new"}), True, "it holds no orvan"),
            (package({**good, "added.txt/x": ""}), True, f"{self.home}/added.txt/x cannot be written"),
            (package({**good, "logs": ""}), True, "logs cannot be replaced"),
            *((package({**good, name: ""}), True, f"{name} leaves the program directory")
              for name in (f"../{outside.name}/x", f"{outside}/x", "link/x", "link\\sub/x")),
            *((package({**good, name: ""}), True, f"{name} would replace")
              for name in ("data.kiv-wal", "./access.json", "update/orvan.previous", "update/orvan.trial")),
            (package({**good, "orvan": "#!/bin/sh\nexit 3\n"}), True, "its program does not start: it ended with 3"),
            (package({**good, "./orvan": "#!/bin/sh\nexit 3\n"}), True, "orvan and ./orvan are one file"),
            (package({**good, "orvan": "not a program"}), True, "its program cannot be run"),
            (package({**good, "orvan": "#!/bin/sh\nexec sleep 600\n"}), True,
             'its program did not answer "--version" within 20 seconds'),
            (huge_package(), True, "it unpacks to more than 512 MiB"),
        ]
        for content, trusted, reason in cases:
            self.upload("orvan.zip", content, trusted)
            self.program.wait_for_output("update: orvan.zip refused, " + reason)
            self.assertEqual((self.program.read("notes.txt"), self.program.read("added.txt")), ("old", ""), reason)
            wait_until(lambda: "update" not in self.page.load_dashboard()["meta"], "no pending update")
            self.assertEqual((self.home / "update/orvan.zip.refused").read_bytes(), content)
        self.assertEqual(self.program.executable.read_bytes(), program)
        self.assertEqual((os.listdir(outside), list(self.home.glob(".~*"))), (["orvan"], []))
        self.assertNotIn("_kiv_shutdown", self.program.output)
        self.assertEqual(children(self.program.process.pid), [])
        # The old program goes on, and says why it does.
        wait_until(lambda: any("orvan.zip refused, its program does not start" in text
                               for level, text in self.program.errors() if level == "alert"), "the alert")
        self.assertTrue(self.page.load_dashboard()["account"]["admin"])

    def test_a_new_browser_application_is_installed_only_when_trusted_sound_and_whole_and_the_old_is_kept(self):
        store = build_store(SITE | {"login.html": os.urandom(20000).hex()})
        before = (self.home / "gui.kiv").read_bytes()
        for content, trusted, reason in [
            (store, False, "its SHA-256 is not among the trusted updates"),
            (store[:-8192] + b"\xff" * 8192, True, "damaged database"),
            (build_store({"index.html": "home", "readme.txt": "no login"}), True, "it lacks the page /kiv/login.html"),
        ]:
            self.upload("gui.kiv", content, trusted)
            self.program.wait_for_output("gui: update refused, " + reason)
            self.assertEqual((self.home / "gui.kiv").read_bytes(), before)
            self.assertEqual((self.home / "update/gui.kiv.refused").read_bytes(), content)
            self.assertEqual(self.login_page(), SITE["login.html"])
        self.assertTrue(self.admin().dashboard["account"]["admin"])

        self.upload("gui.kiv", store)
        wait_until(lambda: (self.home / "gui.kiv").read_bytes() == store, "the new store")
        self.assertEqual((self.home / "update/gui.kiv.previous").read_bytes(), before)
