"""A page searches the logs and their archives."""
import contextlib
import gzip
import io
import json
import os
import socket
import struct
import tarfile
import urllib.parse
import zipfile

from peers.browser import API
from peers.pms import PATIENCE
from system.gui_harness import GuiTest
from system.harness import wait_until

SIZE_LIMIT = 525336576
BACKUP = 11107


def tar_gz(files):
    """A content that is a text makes a link to it."""
    packed = io.BytesIO()
    with tarfile.open(fileobj=packed, mode="w:gz", format=tarfile.USTAR_FORMAT) as archive:
        for name, content in files.items():
            entry = tarfile.TarInfo(name)
            if isinstance(content, str):
                entry.type, entry.linkname, content = tarfile.SYMTYPE, content, b""
            entry.size = len(content)
            archive.addfile(entry, io.BytesIO(content))
    return packed.getvalue()


def zipped(files):
    packed = io.BytesIO()
    with zipfile.ZipFile(packed, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, content in files.items():
            archive.writestr(name, content)
    return packed.getvalue()


class Search(GuiTest):
    def setUp(self):
        super().setUp()
        self.activate()
        self.page = self.customer()
        self.folder = self.program.directory / "searched"
        self.folder.mkdir()

    def put(self, name, content):
        return self.program.write(self.folder / name, content)

    def search(self, text="room", **query):
        return self.page.get("proxy/search/", **{"f": self.folder, "p": text, **query})

    def records(self, text="room", **query):
        """By their names below the folder."""
        return {os.path.relpath(record.pop("file"), self.folder): record for record in self.search(text, **query)["files"]}

    def hits(self, name, text="room"):
        return self.page.get("proxy/search/hits/", f=self.folder / name, p=text)

    def lines(self, name, text="room"):
        return [(row["line"], row["data"]) for row in self.hits(name, text)["files"][0]["data"]]

    def ask(self):
        """Starts a search, and returns its connection once "100 Continue" has come."""
        with socket.create_connection(("127.0.0.1", self.browser.port), PATIENCE) as connection:
            query = urllib.parse.urlencode({"f": self.folder, "p": "room", "s": self.page.session})
            connection.sendall(f"GET {API}proxy/search/?{query} HTTP/1.1\r\nConnection: close\r\n\r\n".encode())
            stream = self.enterContext(connection.makefile("rb"))
        self.assertEqual(stream.readline(), b"HTTP/1.1 100 Continue\r\n")
        while stream.readline().strip():
            pass
        return stream

    def test_texts_are_searched_by_line(self):
        nothing = self.search()
        self.assertTrue(nothing.pop("rt"))
        self.assertEqual(nothing, {"success": True, "pattern": "room", "totalSize": "0"})

        log = self.put("a.log", b"Room\r\n\r\nroom K\xfcche\r\ngroup=3\r\nroom")
        self.put("sub/b.TXT", b"none")
        self.put("c.dat", b"room")
        self.assertEqual(self.records(), {"a.log": {"processed": True, "lineOffset": True, "match": [3, 5]},
                                          "c.dat": {"processed": False}, "sub/b.TXT": {"processed": True}})
        self.assertEqual(self.search()["totalSize"], str(log.stat().st_size + 4))
        self.assertEqual(list(self.records(m=r"\.txt$")), ["sub/b.TXT"])
        self.assertEqual(self.records("group=3")["a.log"]["match"], [4])

        answer = self.hits("a.log")
        self.assertEqual((answer["totalSize"], answer["uc_size"]), (log.stat().st_size,) * 2)
        self.assertEqual(answer["files"], [{"file": str(log), "processed": True, "match": [3, 5], "data": [
            {"line": 3, "data": "room Küche"}, {"line": 5, "data": "room"}]}])
        self.assertEqual(self.hits("a.log", "absent")["files"], [None])
        for refused in self.search(f=self.folder / "gone"), self.search(m="("), self.hits("sub/b.TXT"), self.hits("x.log"):
            self.assertEqual((refused["success"], refused["event"]), (False, 102))

    def test_a_zip_is_searched_by_offset_in_its_main_log(self):
        log = b"room\n".ljust(65533, b".") + b"\nroom\n"
        self.put("log.zip", zipped({"other.log": "room", "ORVAN.LOG": log}))
        self.put("data.zip", zipped({"data.kiv": "room"}))
        self.assertEqual(self.records(), {
            "data.zip": {"processed": True},
            "log.zip": {"processed": True, "byteOffset": True, "uc_size": len(log), "match": [0, 65534]}})
        self.assertEqual(self.lines("log.zip"), [(1, "room"), (3, "room")])
        self.assertEqual(self.hits("data.zip")["event"], 102)

    def test_the_log_is_found_in_a_backup(self):
        self.folder = self.program.directory / "logs"
        wait_until(lambda: "interface ready" in self.program.read("orvan.log"), "the log")
        self.page.send(BACKUP)
        self.program.wait_for_output("backup: written")

        ((name, record),) = self.records("interface ready", m=r"^log\.zip$").items()
        with zipfile.ZipFile(self.folder / name) as archive:
            log = archive.read("orvan.log")
        self.assertEqual(record["match"], [log.index(b"interface ready")])
        ((number, line),) = self.lines(name, "interface ready")
        self.assertEqual(log.decode().splitlines()[number - 1], line)

    def test_gzip_archives_of_one_name_keep_their_own_hits(self):
        self.put("1/log.tar.gz", tar_gz({"orvan.log": b"room 1\n", "postings.1.txt": b"\n\nroom", "x.txt": b"room"}))
        self.put("2/log.tar.gz", tar_gz({"orvan.log": b"\nroom 2\n"}))
        self.put("postings.txt.gz", gzip.compress(b"\n\n\nroom 3"))
        self.put("other.gz", gzip.compress(b"room"))
        self.assertEqual({name: record.get("match") for name, record in self.records().items()},
                         {"1/log.tar.gz": [1, 3], "2/log.tar.gz": [2], "other.gz": None, "postings.txt.gz": [4]})
        self.assertEqual(self.lines("2/log.tar.gz"), [(2, "room 2")])
        self.assertEqual(self.lines("postings.txt.gz"), [(4, "room 3")])
        self.assertEqual(self.hits("other.gz")["event"], 102)

        self.put("2/log.tar.gz", tar_gz({"orvan.log": b"another room than before"}))
        self.assertEqual(self.lines("2/log.tar.gz"), [(1, "another room than before")])
        self.assertEqual(len(os.listdir(self.program.directory / "cache")), 4)

    def test_neither_links_nor_archives_lead_to_the_accounts_or_out_of_the_cache(self):
        directory = self.program.directory
        os.link(directory / "access.json", self.folder / "hard.log")
        os.symlink("../access.json", self.folder / "soft.log")
        os.mkfifo(self.folder / "pipe.log")
        self.put("log.tar.gz", tar_gz({"../../x.log": b"digest", f"{directory}/x.log": b"digest",
                                       "orvan.log": "../../access.json"}))
        for name, record in self.records("digest").items():
            self.assertEqual(record, {"processed": name == "log.tar.gz"}, name)
            self.assertEqual(self.hits(name, "digest")["event"], 102, name)
        self.assertEqual(list(directory.rglob("x.log")), [])

    def test_a_zero_byte_does_not_cut_a_path_short(self):
        self.put("secret.bin", b"room")
        self.assertEqual(self.hits("secret.bin\0.log")["event"], 102)
        # Cut short, every entry's path would be the folder again, without end.
        self.assertEqual(self.search(f=f"{self.folder}\0")["event"], 102)
        self.assertEqual(self.page.get("proxy/get/folder/", f=f"{self.folder}\0")["event"], 102)

    def test_a_text_that_is_found_everywhere_does_not_fill_the_memory(self):
        self.put("a.log", b"x\n" * 400_000)
        for answer in self.search("x"), self.hits("a.log", "x"):
            self.assertEqual((answer.get("event"), answer.get("hint")), (107, "too many hits"))

    def test_what_is_damaged_or_too_large_is_reported(self):
        os.truncate(self.put("large.log", b"room\n"), SIZE_LIMIT)
        large = bytearray(zipped({"orvan.log": "room"}))
        struct.pack_into("<I", large, large.index(b"PK\1\2") + 24, SIZE_LIMIT)
        self.put("large.zip", large)
        self.put("log.tar.gz", tar_gz({"orvan.log": os.urandom(9999)})[:5000])
        self.put("log.zip", b"no archive")
        self.assertEqual(self.records(), {"large.log": {"processed": False, "error": "file too large"},
                                          "large.zip": {"processed": True, "error": "file too large"},
                                          "log.tar.gz": {"processed": False, "error": "unzip failed"},
                                          "log.zip": {"processed": False, "error": "unzip failed"}})
        # A damaged gzip file leaves nothing to read; a zip whose log does not unpack is the program's failure.
        self.assertEqual([self.hits(name)["event"] for name in ("large.log", "large.zip", "log.tar.gz")], [102, 105, 102])
        self.assertEqual(os.listdir(self.program.directory / "cache"), [])

    def test_waiting_searches_are_all_answered(self):
        self.put("a.log", b"room")
        for stream in [self.ask() for _ in range(3)]:
            self.assertEqual(json.loads(stream.read().partition(b"\r\n\r\n")[2])["files"][0]["match"], [1])

    def test_a_stop_does_not_wait_for_the_searches(self):
        log = self.put("0.log", b"\n" * (8 << 20))
        for number in range(1, 2000):
            os.link(log, self.folder / f"{number}.log")
        streams = [self.ask(), self.ask()]
        self.program.stop()
        for stream in streams:
            with contextlib.suppress(ConnectionResetError):
                self.assertEqual(stream.read(), b"")
