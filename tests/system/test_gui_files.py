"""A page downloads files, lists folders and has the analysis pack built."""
import contextlib
import fcntl
import http.client
import io
import os
import sqlite3
import urllib.parse
import zipfile
from pathlib import Path

from peers.browser import API
from peers.pms import PATIENCE
from system.gui_harness import GuiTest
from system.harness import wait_until

CONTENT = bytes(range(250)) * 4
CHANGED_AT, CHANGED_TEXT = 1720000000, "Wed, 03 Jul 2024 09:46:40 GMT"
COMMAND, SNAPSHOT, RESTART = 16, 2001, 11108


class FilesTest(GuiTest):
    def download(self, path, headers=None, method="GET", **query):
        return self.page.fetch(method, "proxy/get/file/", headers=headers, f=path, **query)


class Downloads(FilesTest):
    def setUp(self):
        super().setUp()
        self.program.start("--stop")
        self.page = self.customer()
        self.file = self.program.write("tree/Küche.txt", CONTENT)
        os.utime(self.file, (CHANGED_AT, CHANGED_AT))

    def test_a_file_is_served_whole_or_in_part(self):
        for asked, status, given, content in [
                ("", 200, None, CONTENT),
                ("bytes=0-", 200, None, CONTENT),
                ("bytes=100-", 206, "bytes 100-1000/1000", CONTENT[100:]),
                ("bytes=0-10", 206, "bytes 0-10/1000", CONTENT[:10]),
                ("bytes=990-5000", 206, "bytes 990-1000/1000", CONTENT[990:]),
                ("bytes=990-5", 206, "bytes 990-1000/1000", CONTENT[990:]),
                ("bytes=7-7", 416, "bytes 0-1000/1000", b""),
                ("bytes=1000-", 416, "bytes 0-1000/1000", b""),
                ("bytes=4294967296-", 416, "bytes 0-1000/1000", b"")]:
            with self.subTest(asked):
                answer = self.download(self.file, {"Range": asked})
                self.assertEqual((answer.status, answer.headers["Content-Range"], answer.body), (status, given, content))
                self.assertEqual(answer.headers["Last-Modified"], CHANGED_TEXT)

        self.assertEqual(self.download(self.file).headers["Content-Type"], "text/plain")
        self.assertEqual(self.download(self.file, dl=1).headers["Content-Type"], "application/octet-stream")
        self.assertEqual(self.download(self.file, method="HEAD").headers["Content-Length"], "1000")
        empty = self.download(self.program.write("empty.log"))
        self.assertEqual((empty.status, empty.body), (200, b""))

    def test_a_log_is_followed_even_within_one_second(self):
        for since, offset, status in [(CHANGED_TEXT, "", 304), (CHANGED_TEXT, "1000", 304), (CHANGED_TEXT, "500", 206),
                                      (CHANGED_TEXT.replace(":40", ":41"), "", 206), ("yesterday", "", 206)]:
            headers = {"If-Modified-Since": since, "x-kiv-file-offset": offset, "Range": "bytes=500-"}
            self.assertEqual(self.download(self.file, headers).status, status, (since, offset))

    def test_the_accounts_and_what_is_no_file_are_refused(self):
        directory = self.program.directory
        os.link(directory / "access.json", directory / "hard.txt")
        os.symlink("access.json", directory / "soft.txt")
        os.mkfifo(directory / "pipe.log")
        for name, status in [("access.json", 403), ("tree/../access.json", 403), ("access.json\0.txt", 404),
                             ("hard.txt", 403), ("soft.txt", 403), ("pipe.log", 503), ("tree", 503), ("gone", 404)]:
            for method in "GET", "HEAD":
                self.assertEqual(self.download(f"{directory}/{name}", method=method).status, status, (name, method))
        self.assertEqual(self.download(f"{directory}/gone").body, f"not found '{directory}/gone'".encode())
        self.assertEqual(self.download(self.program.write("tree/access.json", b"another")).body, b"another")

    def test_a_large_file_is_read_only_as_the_page_takes_it(self):
        size = 5 << 30
        os.truncate(self.file, size)
        connection = http.client.HTTPConnection("127.0.0.1", self.browser.port, timeout=PATIENCE)
        with contextlib.closing(connection):
            query = urllib.parse.urlencode({"f": self.file, "s": self.page.session})
            connection.request("GET", f"{API}proxy/get/file/?{query}")
            response = connection.getresponse()
            self.assertEqual((response.length, response.read(1000)), (size, CONTENT))
            self.assertEqual(self.download(self.file, {"Range": f"bytes={size - 3}-"}).body, bytes(3))

            os.truncate(self.file, 0)
            received = sum(map(len, iter(lambda: response.read1(1 << 20), b"")))
        self.assertLess(received, 100 << 20)

    def test_downloading_the_database_leaves_its_locks_in_place(self):
        for name in "data.kiv", "data.kiv-shm":
            path = self.program.directory / name
            self.assertEqual(self.download(path).status, 200)
            self.page.ask(20)
            with path.open("r+b") as file, self.assertRaises(BlockingIOError, msg=name):
                fcntl.lockf(file, fcntl.LOCK_EX | fcntl.LOCK_NB)

    def test_the_database_files_are_held_open_once_however_often_the_database_is_opened_again(self):
        def handles():
            links = []
            for descriptor in Path(f"/proc/{self.program.process.pid}/fd").iterdir():
                with contextlib.suppress(OSError):
                    links.append(os.readlink(descriptor).removesuffix(" (deleted)"))
            return sum(link.endswith(("/data.kiv", "/data.kiv-shm")) for link in links)

        console = self.console()
        self.assertEqual(console.run("backup sql"), "backup successful\n")
        held = None
        for activations in range(1, 4):
            for name in "data.kiv", "data.kiv-shm":
                self.assertEqual(self.download(self.program.directory / name).status, 200)
            held = held or handles()
            wait_until(lambda: handles() <= held, f"no more than {held} handles of the database files")
            # A restore writes into the file; a database that is closed and opened again has a new shared memory.
            self.assertEqual(console.run("restore sql"), "restore successful\n")
            console.run("stop kiv sql", "start kiv")
            self.program.wait_for_output("interface activated", activations)

    def test_folders_are_listed(self):
        tree = self.file.parent
        self.program.write("tree/sub/deep/x.TXT")
        self.program.write("tree/other.zip")
        os.symlink(tree, tree / "loop")

        (root,) = self.page.get("proxy/get/folder/", f=tree, m=r"\.txt$")["data"]
        file, sub = root["children"]
        self.assertEqual(file, {"id": str(self.file), "name": "Küche.txt", "st_size": "1000",
                                "st_mtime": str(CHANGED_AT), "dl": True})
        self.assertEqual(sub["children"][0]["children"][0]["name"], "x.TXT")

        self.assertEqual(self.page.get("proxy/get/local/path/")["data"], [{"id": "/", "name": "/"}])
        self.assertEqual(self.page.get("proxy/get/local/path/", node=tree)["data"],
                         [{"id": f"{tree}/sub", "name": "sub"}])
        empty = self.program.directory / "empty"
        empty.mkdir()
        self.assertEqual(self.page.get("proxy/get/folder/", f=empty)["data"], [{"id": str(empty), "name": "empty"}])
        self.assertEqual(self.page.get("proxy/get/local/path/", node=empty), {"data": [], "success": True})
        for route, query in [("folder/", {"f": tree / "gone"}), ("folder/", {"f": tree, "m": "("}),
                             ("local/path/", {"node": tree / "gone"})]:
            self.assertEqual(self.page.get("proxy/get/" + route, **query)["event"], 102, query)


class AnalysisPack(FilesTest):
    def start(self, load):
        self.program.environment["ORVAN_SYSTEM_LOAD"] = str(load)
        self.activate()
        self.page = self.admin()

    def snapshot(self):
        # The last task still runs for a moment after it has answered.
        wait_until(lambda: self.page.ask(COMMAND, cmd=SNAPSHOT)["success"], "an accepted request")
        return self.page.wait_for(SNAPSHOT)

    def unpack(self, answer):
        content = self.download(answer["file"], dl=1).body
        self.assertEqual(len(content), int(answer["st_size"]))
        with zipfile.ZipFile(io.BytesIO(content)) as pack:
            return {name: pack.read(name) for name in pack.namelist()}

    def test_it_holds_backups_postings_database_and_log_but_never_the_accounts(self):
        for name in "old/log.zip", "old/data.zip", "old/other.zip", "postings/a.txt", "postings/deeper/b.txt":
            self.program.write("logs/" + name, CONTENT)
        os.link(self.program.directory / "access.json", self.program.directory / "logs/postings/accounts.txt")
        os.symlink("../access.json", self.program.directory / "logs/log.zip")
        self.start(load=50)
        wait_until(lambda: "interface ready" in self.program.read("orvan.log"), "the log")
        other = self.admin()

        answer = self.snapshot()
        self.assertEqual((answer["success"], answer["name"], answer["dl"]), (True, "analyse.Orvan.11.zip", True))
        files = self.unpack(answer)
        self.assertCountEqual(files, ["old/log.zip", "old/data.zip", "postings/a.txt", "data.kiv", "Orvan.log"])
        self.assertEqual(files["postings/a.txt"], CONTENT)
        self.assertIn(b"interface ready", files["Orvan.log"])
        with contextlib.closing(sqlite3.connect(self.program.write("copy.db", files["data.kiv"]))) as copy:
            self.assertIn(("11",), copy.execute('SELECT Value FROM "Interface.Config" WHERE Key=\'StationNumber\''))
        self.assertEqual(os.listdir(self.program.directory / "cache"), ["analyse.zip"])
        self.assertEqual(other.received(SNAPSHOT), [])

        self.program.write("logs/postings/later.txt")
        os.utime(answer["file"])
        self.assertNotIn("postings/later.txt", self.unpack(self.snapshot()))
        os.utime(answer["file"], (CHANGED_AT, CHANGED_AT))
        self.assertIn("postings/later.txt", self.unpack(self.snapshot()))

    def test_a_restart_of_the_interface_leaves_the_pack_to_be_downloaded(self):
        self.start(load=50)
        answer = self.snapshot()
        self.page.send(RESTART)
        wait_until(lambda: self.restarts() == 1, "a restart")
        self.program.wait_for_output("ksh: enabled", count=2)
        self.assertEqual(len(self.download(answer["file"], dl=1).body), int(answer["st_size"]))

    def test_a_busy_system_builds_none(self):
        self.program.wait_divisor = 1
        self.start(load=51)
        self.page.send(COMMAND, cmd=SNAPSHOT)
        self.page.send(COMMAND, cmd=SNAPSHOT)
        self.page.wait_for(COMMAND, success=True)
        self.page.wait_for(COMMAND, success=False, note="Interface busy.")
        self.page.wait_for(SNAPSHOT, success=False, note="System is too busy.")
        self.assertFalse((self.program.directory / "cache/analyse.zip").exists())
