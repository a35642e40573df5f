"""An update takes effect wholly or not at all."""
import hashlib
import io
import json
import os
import zipfile

from system.gui_harness import GuiTest, build_store
from system.harness import wait_until

UPDATE = 11301
NEW_PROGRAM = "#!/bin/sh\necho the new program\n"


def package(files):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name, text in files.items():
            archive.writestr(name, text)
    return buffer.getvalue()


class Updates(GuiTest):
    def setUp(self):
        super().setUp()
        self.home = self.program.directory
        (self.home / "notes.txt").write_text("old")
        self.program.start("--stop")
        self.page = self.admin()

    def upload(self, name, content, trusted=True):
        access = json.loads(self.program.read("access.json"))
        self.grant_access(**{**access, "trusted_updates": [hashlib.sha256(content).hexdigest()] * trusted})
        self.assertEqual(self.page.upload(name, content), 200)
        self.page.send(UPDATE)

    def test_a_trusted_package_replaces_the_program_which_then_stops(self):
        self.upload("orvan.zip", package({"./orvan": NEW_PROGRAM, "notes.txt": "new", "docs/": "", "docs/a/b": "deep"}))
        self.assertEqual(self.program.wait_for_exit(), 0)
        self.assertEqual((self.program.read("notes.txt"), self.program.read("docs/a/b")), ("new", "deep"))
        self.assertEqual(list(self.home.glob("update/*")) + list(self.home.glob(".~*")), [])
        self.program.launch()
        self.program.wait_for_output("the new program")
        self.program.wait_for_exit()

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
              for name in ("data.kiv-wal", "./access.json")),
        ]
        for content, trusted, reason in cases:
            self.upload("orvan.zip", content, trusted)
            self.program.wait_for_output("update: orvan.zip refused, " + reason)
            self.assertEqual((self.program.read("notes.txt"), self.program.read("added.txt")), ("old", ""), reason)
        self.assertEqual(self.program.executable.read_bytes(), program)
        self.assertEqual((os.listdir(outside), list(self.home.glob(".~*"))), (["orvan"], []))
        self.assertNotIn("_kiv_shutdown", self.program.output)

    def test_a_new_browser_application_is_installed_unless_it_is_damaged(self):
        store = build_store({"login.html": os.urandom(20000).hex()})
        before = (self.home / "gui.kiv").read_bytes()
        self.upload("gui.kiv", store[:-8192] + b"\xff" * 8192, trusted=False)
        self.program.wait_for_output("gui: update refused")
        self.assertEqual((self.home / "gui.kiv").read_bytes(), before)

        self.upload("gui.kiv", store, trusted=False)
        wait_until(lambda: (self.home / "gui.kiv").read_bytes() == store, "the new store")
