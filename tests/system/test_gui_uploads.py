"""A page uploads import files and updates, and confirms them."""
import hashlib
import io
import json
import os
import zipfile

from system.gui_harness import SITE, GuiTest, build_store
from system.harness import wait_until

IMPORT_STARTED, UPDATE_UPLOADED, IMPORT_UPLOADED, IMPORT, UPDATE = 21, 93, 94, 11126, 11301
FORM = {"Content-Type": "multipart/form-data; boundary=cut"}


def script(value):
    return f"INSERT INTO 'Interface.Config' (Section, Key, Value) VALUES ('Imported', '{value}', 1);".encode()


class Uploads(GuiTest):
    def setUp(self):
        super().setUp()
        # A script then waits for a lock that the test holds, where it would otherwise fail at once.
        self.program.configure({"Debug/SQLBusyTimeout": 30000})
        self.activate()
        self.page = self.admin()
        self.downloads = self.program.directory / "download"

    def stored(self):
        return sorted(path.name for path in self.downloads.glob("*"))

    def imported(self):
        return self.program.query("SELECT Key FROM 'Interface.Config' WHERE Section='Imported' ORDER BY Key")

    def test_a_file_is_stored_byte_for_byte(self):
        # The delimiter is "\r\n--cut": the content comes as close to it as a file may.
        content = b"\0\r\n\r\n--cu" + bytes(byte for byte in os.urandom(2 << 20) if byte != ord("t"))
        self.assertEqual(self.page.upload("old.zip", content), 200)
        self.assertEqual((self.downloads / "old.zip").read_bytes(), content)
        self.assertEqual(self.page.received(UPDATE_UPLOADED), [])
        self.program.wait_for_output(f"gui: upload file 'old.zip' successful, {len(content)} bytes written")

    def test_a_refused_upload_leaves_nothing(self):
        for name in "notes.txt", "zip", "", "../x.import", "a/x.zip", "a\\x.zip", "x..zip", "x\n.zip", "x\0.zip":
            self.assertEqual(self.page.upload(name, b"content"), 403, name)
        whole = b'--cut\r\nContent-Disposition: form-data; filename="x.zip"\r\n\r\ncontent\r\n--cut--\r\n'
        for body, headers in (whole, {}), (whole[:-4], FORM), (whole[:40], FORM):
            self.assertEqual(self.page.fetch("POST", "upload/", body, headers).status, 406, body)
        self.assertEqual(self.stored(), [])

        (self.downloads / "x.zip").mkdir(parents=True)
        self.assertEqual(self.page.upload("x.zip", b"content"), 500)
        self.assertEqual(os.listdir(self.downloads), ["x.zip"])

    def test_a_page_imports_its_own_files_once_it_confirms(self):
        other = self.admin()
        self.assertEqual(other.upload("c.import", script("c")), 200)
        for name in "a.EXPORT", "b.Import":
            self.assertEqual(self.page.upload(name, script(name[0])), 200)
            self.page.wait_for(IMPORT_UPLOADED, s=self.page.session)
        self.assertEqual(self.stored(), ["65535.a.import", "65535.b.import", "65536.c.import"])
        self.assertEqual(len(other.received(IMPORT_UPLOADED)), 1)
        self.assertEqual(self.imported(), [])

        self.page.send(IMPORT)
        other.wait_for(IMPORT_STARTED)
        self.program.wait_for_output("b.import done")
        self.assertEqual(self.imported(), [("a",), ("b",)])
        self.assertEqual(self.stored(), ["65536.c.import"])

    def test_the_pages_go_on_while_an_import_runs_and_hear_how_it_ended(self):
        other = self.admin()
        running = self.program.directory / "import" / "65535.slow.import.running"
        with self.program.database() as outside:
            outside.execute("BEGIN IMMEDIATE")
            self.page.upload("slow.import", script("slow"))
            self.page.send(IMPORT)
            other.wait_for(IMPORT_STARTED)
            wait_until(running.exists, "the script under way")
            self.assertIn("feature", other.ask(20))
            self.assertEqual(self.browser.request("GET", "/kiv/alive").status, 200)
            self.assertTrue(running.exists(), "answered while the script waited")
            outside.rollback()
        self.assertEqual(other.wait_for(IMPORT)["data"], 0)
        self.assertEqual(self.imported(), [("slow",)])

        self.page.upload("broken.import", b"nonsense;")
        self.page.send(IMPORT)
        self.page.wait_for(IMPORT, data=1)

    def test_an_import_writes_no_file_but_the_database(self):
        planted = self.program.directory / "planted.sh"
        for number, sql in enumerate([f"ATTACH '{planted}' AS other; CREATE TABLE other.t (command);",
                                      f"COMMIT; VACUUM INTO '{planted}';"]):
            self.page.upload(f"{number}.import", sql.encode())
        self.page.send(IMPORT)
        self.page.wait_for(IMPORT_STARTED)
        self.assertFalse(planted.exists())
        self.program.wait_for_output(".import failed", count=2)

    def test_a_new_browser_application_is_installed_and_a_damaged_one_is_not(self):
        self.trust(b"no database")
        self.page.upload("gui.kiv", b"no database")
        self.page.send(UPDATE)
        self.program.wait_for_output("update refused, damaged database")
        self.assertEqual(self.login_page(), SITE["login.html"])

        store = build_store(SITE | {"login.html": "renewed"})
        self.trust(store)
        self.page.upload("GUI.KIV", store)
        self.assertEqual(len(self.page.received(UPDATE_UPLOADED)), 2)
        self.page.send(UPDATE)
        wait_until(lambda: self.login_page() == "renewed", "the new login page")

    def test_no_page_slips_its_file_into_the_update_of_another(self):
        other = self.customer()
        self.assertEqual(other.upload("65535.gui.kiv", b"planted"), 200)
        self.page.send(UPDATE)
        self.page.ask(20)
        self.assertEqual(self.stored(), ["65535.gui.kiv"])

        self.page.upload("gui.kiv", b"its own")
        self.assertEqual(other.upload("65535.gui.kiv", b"planted"), 403)
        self.assertEqual(self.program.read("download/65535.gui.kiv"), "its own")

    def test_a_program_package_is_installed_only_when_it_is_trusted(self):
        packed = io.BytesIO()
        with zipfile.ZipFile(packed, "w") as package:
            package.writestr("orvan", "#!/bin/sh\necho the next version\n")

        def install():
            self.assertEqual(self.page.upload("orvan-4.123.45.67.89gabc.ZIP", packed.getvalue()), 200)
            self.page.wait_for(UPDATE_UPLOADED)
            self.assertEqual(self.stored(), ["65535.orvan.zip"])
            self.page.send(UPDATE)

        install()
        self.program.wait_for_output("orvan.zip refused")
        self.grant_access(**json.loads(self.program.read("access.json")),
                          trusted_updates=[hashlib.sha256(packed.getvalue()).hexdigest()])
        install()
        self.assertEqual(self.program.wait_for_exit(), 0)
        self.assertEqual(self.program.read("orvan"), "#!/bin/sh\necho the next version\n")
