"""Backups, the log archive and housekeeping."""
import contextlib
import datetime
import os
import resource
import sqlite3
import subprocess
import zipfile

from system.harness import wait_until
from system.posting_harness import GUEST, PostingTest

WRITTEN = "backup: written to"
REFUSED = "backup: not written again, the last one is "


def day(days_ago):
    return str(datetime.date.today() - datetime.timedelta(days_ago))


class Backups(PostingTest):
    def setUp(self):
        super().setUp()
        self.logs = self.program.directory / "logs"

    def folders(self):
        return sorted(path for path in self.logs.iterdir() if path.is_dir() and path.name != "postings")

    def old_backup(self, name):
        (self.logs / name).mkdir(parents=True)
        (self.logs / name / "data.zip").write_text("old")

    def force_backup(self, count):
        """Asks until the count of backups is written: one within a short while of the last is refused."""
        # A session of its own for each: with waits this short, one that waits for a backup is soon idle and ended.
        console = self.console()
        while self.program.count(WRITTEN) < count:
            refusals = self.program.count(REFUSED)
            console.run("backup")
            wait_until(lambda: self.program.count(WRITTEN) >= count or self.program.count(REFUSED) > refusals,
                       "the answer to the backup")

    def add_ballast(self, megabytes):
        self.program.query("CREATE TABLE Ballast AS SELECT zeroblob(?)", megabytes << 20)

    def test_a_backup_under_load_is_sound_and_holds_no_posting_up(self):
        self.add_ballast(10)
        for cents in range(20):
            self.queue(GUEST, 11, RM="101", PG=1, WP=f"1,{cents:02}")
        self.pms.hold("PostCharge")
        self.activate()
        self.console().run("backup")
        self.program.wait_for_output("backup: started")
        self.pms.resume("PostCharge")
        self.program.wait_for_output(WRITTEN)
        self.program.wait_for_empty_queue()

        [folder] = self.folders()
        self.assertEqual(sorted(os.listdir(folder)), ["data.zip", "log.zip", "written"])
        subprocess.run(["unzip", "-q", "data.zip"], cwd=folder, check=True)
        with contextlib.closing(sqlite3.connect(folder / "data.kiv")) as copy:
            self.assertEqual(copy.execute("PRAGMA integrity_check").fetchall(), [("ok",)])
            [(booked,)] = copy.execute("SELECT count(*) FROM PostedItems")
            [(waiting,)] = copy.execute("SELECT count(*) FROM Messages WHERE MessageID=?", GUEST[:1])
        self.assertGreater(booked, 0)
        self.assertEqual((booked + waiting, len(self.pms.bookings)), (20, 20))

    def test_every_log_line_is_in_exactly_one_place_after_two_backups_of_a_day(self):
        self.program.wait_divisor = 1000  # The logins keep the log busy.
        self.activate()
        for count in (1, 2):
            wait_until(lambda: self.program.read("orvan.log"), "a log")
            self.force_backup(count)
        self.program.stop()

        parts = [zipfile.ZipFile(folder / "log.zip").read("orvan.log").decode() for folder in self.folders()]
        lines = "".join(parts + [self.program.read("orvan.log")]).splitlines()
        self.assertEqual(len(parts), 2)
        echoed = self.program.output.splitlines()
        self.assertCountEqual([line.split(" ", 3)[3] for line in lines], echoed[:echoed.index("interface stopped") + 1])

    def test_backups_forced_again_and_again_write_one_folder_within_minutes(self):
        self.program.wait_divisor = 10  # which leaves half a minute between two forced backups
        self.activate()
        console = self.console()
        console.run("backup")
        self.program.wait_for_output(WRITTEN)
        for _ in range(20):
            before = self.program.count(REFUSED)
            self.assertIn(REFUSED, console.run("backup"))
            self.program.wait_for_output(REFUSED, before + 1)
        self.assertEqual(len(self.folders()), 1)
        self.assertEqual(self.program.count(WRITTEN), 1)

    def test_the_worker_writes_one_backup_a_day_while_the_machine_is_quiet(self):
        self.old_backup(day(1))
        self.program.configure({"System/DailyBackup": 1, "System/ProbeInterval": 1, "System/MaxCpuLoad": -1})
        self.activate()
        self.pms.wait_for("KIVLogin", 2)  # hundreds of probes later
        self.assertEqual(self.program.count("backup: started"), 0)

        self.program.configure({"System/MaxCpuLoad": 100})
        self.program.wait_for_output(WRITTEN)
        self.pms.wait_for("KIVLogin", len(self.pms.received("KIVLogin")) + 1)
        self.assertEqual([folder.name for folder in self.folders()], [day(1), day(0)])

    def test_a_new_business_day_is_backed_up_whatever_the_load(self):
        # A date that the PMS named, rather than the first start's, which the first date of the PMS only replaces.
        self.program.configure({"System/DailyBackup": 1, "System/MaxCpuLoad": -1, "System/VantorDate": 20000101,
                                "~/DefaultVantorDate": ""})
        self.activate()
        self.pms.synchronise()
        self.program.wait_for_output(WRITTEN)

    def test_on_a_full_disk_it_says_so_and_removes_nothing(self):
        self.add_ballast(2)
        self.old_backup(day(400))
        self.program.start("--stop")
        console = self.console()
        wait_until(lambda: "interface ready" in self.program.read("orvan.log"), "the log")
        resource.prlimit(self.program.process.pid, resource.RLIMIT_FSIZE, (1 << 20, resource.RLIM_INFINITY))
        console.run("backup")
        self.program.wait_for_output("backup: failed, cannot copy the database")
        resource.prlimit(self.program.process.pid, resource.RLIMIT_FSIZE, (resource.RLIM_INFINITY,) * 2)

        wait_until(lambda: any("backup: failed" in text for _, text in self.program.errors()), "the alert")
        self.assertEqual([folder.name for folder in self.folders()], [day(400)])
        self.assertIn("interface ready", self.program.read("orvan.log"))

    def test_a_stop_gives_a_backup_up_and_a_start_clears_what_a_kill_left(self):
        self.add_ballast(60)
        for end in (self.program.stop, self.program.kill):
            self.assertEqual(list(self.logs.glob(".*")), [])
            self.program.start("--stop")
            self.console().run("backup")
            wait_until(lambda: list(self.logs.glob(".~*/data.kiv")), "the copy")
            end()
        self.assertEqual(self.program.output.count("backup: cancelled"), 1)

        abandoned = self.program.directory / f".~{self.program.process.pid}-1.tmp"
        in_use = self.program.directory / f".~{os.getpid()}-1.tmp"
        abandoned.touch()
        in_use.touch()
        self.program.start("--stop")
        self.assertEqual((self.folders(), abandoned.exists(), in_use.exists()), ([], False, True))

    def test_housekeeping_removes_what_is_older_than_the_setting(self):
        kept = [day(1), day(10), "2001-01-01 by hand"]
        expired = [day(11), day(300) + "_2"]
        for name in kept + expired:
            self.old_backup(name)
        for age in (10, 11):
            self.add_row("Interface.Error", Level="alert", Message=age, TimeStamp=day(age) + " 00:00:01")
        self.program.configure({"System/KeepBackupDays": 0})
        self.activate()
        pack = self.program.directory / "cache/analyse.zip"
        pack.parent.mkdir(exist_ok=True)
        pack.touch()

        console = self.console()
        console.run("clear backup")
        self.assertEqual((len(self.folders()), len(self.program.errors()), pack.exists()), (5, 2, False))
        # A closed database does not know the setting, nor does one that cannot read it, and its default must not count
        # in its place.
        with self.program.database() as database:
            database.executescript("""ALTER TABLE "Interface.Config" RENAME COLUMN Value TO Kept;
                ALTER TABLE "Interface.Config" ADD COLUMN Value
                    AS (iif(Key='KeepBackupDays', abs(-9223372036854775808), Kept))""")
        console.run("clear backup")
        self.assertEqual(len(self.folders()), 5)
        with self.program.database() as database:
            database.executescript("""ALTER TABLE "Interface.Config" DROP COLUMN Value;
                ALTER TABLE "Interface.Config" RENAME COLUMN Kept TO Value""")
        console.run("stop kiv sql", "clear backup")
        self.assertEqual(len(self.folders()), 5)

        self.program.configure({"System/KeepBackupDays": 10})
        console.run("start kiv", "clear backup")
        self.assertCountEqual([folder.name for folder in self.folders()], kept)
        self.assertEqual(self.program.errors(), [("alert", "10")])
