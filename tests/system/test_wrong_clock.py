"""A wall clock that is wrong for a while, and then corrected, deletes, skips and blocks nothing for longer.

The program's own clock is moved under it, as an NTP step moves it: libfaketime offsets its wall clock by what a file
says, and leaves its monotonic clock alone.
"""
import datetime
import os
import subprocess
import time
import sysconfig
import unittest
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from peers.http_till import HttpTill, body
from system.function_harness import FunctionTest
from system.harness import ProgramTest, wait_until

# Debian puts it under the machine's own multiarch directory; another architecture's copy would not load.
FAKETIME = Path("/usr/lib", sysconfig.get_config_var("MULTIARCH") or "", "faketime/libfaketimeMT.so.1")
WRITTEN = "backup: written to"


def day(offset):
    """A date the given number of days from today, as a backup folder is named."""
    return str(datetime.date.today() + datetime.timedelta(offset))


class FakedClock:
    """A program whose wall clock the test moves."""

    def setUp(self):
        super().setUp()
        self.clock_file = self.program.directory.with_suffix(".clock")
        self.move_clock(0)
        self.fake_clock(self.program)

    def fake_clock(self, program):
        program.environment.update({
            "LD_PRELOAD": str(FAKETIME),
            "FAKETIME_TIMESTAMP_FILE": str(self.clock_file),
            "FAKETIME_CACHE_DURATION": "1",  # seconds until it reads the file again
            "FAKETIME_DONT_FAKE_MONOTONIC": "1",
            "ORVAN_SYSTEM_LOAD": "0",
            # The address sanitizer wants to be the first library, and libfaketime comes before it.
            "ASAN_OPTIONS": ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"])),
        })

    def move_clock(self, days=0, hours=0):
        """Sets the program's wall clock that far off the real one, within a second or so."""
        self.clock_file.write_text(f"{days * 24 + hours:+d}h\n")


@unittest.skipUnless(FAKETIME.exists(), "libfaketime is not installed (scripts/setup installs it)")
class WrongClock(FakedClock, ProgramTest):

    def folders(self):
        logs = self.program.directory / "logs"
        return sorted(path.name for path in logs.iterdir() if path.is_dir() and path.name != "postings")

    def use_daily_backups(self):
        self.program.configure({"System/DailyBackup": 1, "System/ProbeInterval": 1})

    def test_a_start_200_days_ahead_keeps_the_earlier_backups_and_the_error_history(self):
        earlier = [day(-20), day(-2), day(-1)]
        for name in earlier:
            self.program.write(f"logs/{name}/data.zip", b"earlier")
        for age in (20, 0):
            self.program.query('INSERT INTO "Interface.Error" VALUES (?,?,?)', "alert", f"{age} days ago",
                               f"{day(-age)} 00:00:01")
        self.use_daily_backups()
        self.move_clock(200)
        self.program.start()
        self.program.wait_for_output(WRITTEN)

        self.assertEqual(self.folders(), earlier + [day(200)])
        self.assertEqual(self.program.query("SELECT Message FROM 'Interface.Error' WHERE Level='alert'"),
                         [("20 days ago",), ("0 days ago",)])
        self.assertEqual(self.program.count("backup: expired"), 0)
        self.assertEqual(self.program.count("nothing is expired by a date later than " + day(0)), 1)

        # Corrected, it writes today's backup all the same, and keeps the one from the future.
        self.move_clock(0)
        self.program.wait_for_output(WRITTEN, count=2)
        self.assertEqual(self.folders(), earlier + [day(0), day(200)])
        self.assertEqual(self.program.count("backup: expired"), 0)

    def test_a_folder_from_an_earlier_excursion_and_a_clock_ahead_expire_nothing_real_by_any_housekeeping(self):
        self.program.wait_divisor = 100  # which leaves three seconds between two forced backups
        real = [day(-20), day(-2), day(-1)]
        for name in real + [day(3653)]:
            self.program.write(f"logs/{name}/data.zip", b"earlier")
        self.program.configure({"~/LastBackup": day(-1).replace("-", "") + "120000"})
        self.use_daily_backups()
        for age in (20, 0):
            self.program.query('INSERT INTO "Interface.Error" VALUES (?,?,?)', "alert", f"{age} days ago",
                               f"{day(-age)} 00:00:01")
        self.move_clock(200)
        self.program.start()
        self.program.wait_for_output(WRITTEN)
        console = self.console()
        refused = "backup: not written again"
        while self.program.count(WRITTEN) < 2:
            refusals = self.program.count(refused)
            console.run("backup")
            wait_until(lambda: self.program.count(WRITTEN) >= 2 or self.program.count(refused) > refusals,
                       "the answer to the backup")
        console.run("clear backup")

        self.assertEqual(self.folders(), real + [day(200), day(200) + "_2", day(3653)])
        self.assertEqual(self.program.query("SELECT Message FROM 'Interface.Error' WHERE Level='alert'"),
                         [("20 days ago",), ("0 days ago",)])
        self.assertEqual(self.program.count("backup: expired"), 0)

    def test_what_a_clock_a_year_behind_wrote_is_kept_after_the_correction(self):
        keep = 3
        self.program.configure({"System/KeepBackupDays": keep})
        self.use_daily_backups()
        self.program.start()
        self.program.wait_for_output(WRITTEN)
        behind = [day(-365), day(-364), day(-363)]  # more than the two newest, which are kept whatever their dates
        for written, offset in enumerate((-365, -364, -363), 2):
            self.move_clock(offset)
            self.program.wait_for_output(WRITTEN, count=written)
        self.program.query('INSERT INTO "Interface.Error" VALUES (?,?,?)', "alert", "raised while behind",
                           f"{day(-365)} 00:00:01")
        alerts = "SELECT Message FROM 'Interface.Error' WHERE Level='alert'"

        self.move_clock(0)
        self.program.wait_for_output(WRITTEN, count=5)
        self.console().run("clear backup")
        self.assertEqual(self.folders(), behind + [day(0), day(0) + "_2"])
        self.assertEqual(self.program.query(alerts), [("raised while behind",)])

        # A backup of each day after the correction, each a new day, moves no age on by more than the time that passed.
        for later in range(1, keep + 1):
            self.move_clock(later)
            self.program.wait_for_output(WRITTEN, count=5 + later)
        self.console().run("clear backup")
        self.assertEqual(self.folders()[:3], behind)
        self.assertEqual(self.program.query(alerts), [("raised while behind",)])
        self.assertEqual(self.program.count("backup: expired"), 0)

        # Once the program has seen KeepBackupDays pass since it was written, and the ages have caught up with the
        # clock, it goes with its error rows.
        self.program.stop()
        self.program.configure({
            "~/BackupAgeClock": int(self.program.setting("~/BackupAgeClock")) + (keep + 1) * 86400,
            "~/BackupExpiryClock": day(keep).replace("-", "") + "000000",
        })
        self.program.start()
        self.console().run("clear backup")
        self.assertEqual([name for name in self.folders() if name in behind], [])
        self.assertEqual(self.program.query(alerts), [])

    def test_a_day_ahead_and_back_leaves_the_real_next_day_its_backup(self):
        self.use_daily_backups()
        self.program.write(f"logs/{day(0)}/data.zip", b"today's")
        self.move_clock(1)
        self.program.start()
        self.program.wait_for_output(WRITTEN)
        self.assertEqual(self.folders(), [day(0), day(1)])

        self.move_clock(0)
        self.program.wait_for_output(WRITTEN, count=2)
        self.assertEqual(self.program.count("later than the clock says it is now"), 1)

        self.move_clock(1)  # the real next day, a little later
        self.program.wait_for_output(WRITTEN, count=3)
        self.assertEqual(self.folders(), [day(0), day(0) + "_2", day(1), day(1) + "_2"])

    def test_the_hour_that_autumn_repeats_writes_no_second_backup_and_no_warning(self):
        # The program keeps standard time all year where TZ is set, so the machine's own zone is replaced for it.
        zone = Path("/usr/share/zoneinfo/Europe/Berlin")
        wrapper = self.program.directory / "in-berlin"
        wrapper.write_text(f'#!/bin/sh\nexec unshare --mount --propagation private sh -c '
                           f'\'mount --bind {zone} /etc/localtime && exec "$0" "$@"\' {self.program.executable} "$@"\n')
        wrapper.chmod(0o755)
        if subprocess.run([wrapper, "--version"], capture_output=True).returncode != 0:
            self.skipTest("this machine lets no test replace its time zone")
        if "TZ" in {**os.environ, **self.program.environment}:
            self.skipTest("TZ is set, which keeps standard time all year")
        self.program.executable = wrapper

        summer_hour_ends = datetime.datetime(2027, 10, 31, 1, 0, tzinfo=datetime.timezone.utc).timestamp()
        self.clock_file.write_text(f"{int(summer_hour_ends - 20 - time.time()):+d}\n")  # 02:59:40 summer time
        self.use_daily_backups()
        self.program.start()
        self.program.wait_for_output(WRITTEN)
        self.clock_file.write_text(f"{int(summer_hour_ends + 40 - time.time()):+d}\n")  # 02:00:20 standard time

        console = self.console()
        wait_until(lambda: " 02:0" in console.run("time"), "the repeated hour")
        console.run("time")  # the worker has looked many times meanwhile
        self.assertEqual(self.folders(), ["2027-10-31"])
        self.assertEqual(self.program.count("later than the clock says it is now"), 0)

    def test_a_forced_restart_stamped_a_year_ahead_does_not_block_the_next_after_the_correction(self):
        self.program.wait_divisor = 1000
        self.pms.hold("KIVLogin")
        self.move_clock(365)
        self.program.start()
        self.program.wait_for_output("suspect comserver communication")
        wait_until(lambda: (self.program.setting("~/ForceVantorRestart") or "")[:4] == day(365)[:4], "the stamp")

        self.move_clock(0)
        self.program.wait_for_output("interface activated", count=2)
        self.program.wait_for_output("suspect comserver communication", count=2)
        self.program.wait_for_output("interface activated", count=3)
        self.assertEqual(self.program.setting("~/ForceVantorRestart")[:8], day(0).replace("-", ""))
        self.pms.resume("KIVLogin")

    def test_a_first_start_30_days_ahead_holds_no_day_change_off_once_the_pms_names_a_date(self):
        program = self.program = self.new_program()
        self.fake_clock(program)
        self.move_clock(30)
        program.start()  # the first start, which makes the database
        program.stop()
        self.assertEqual(program.setting("System/VantorDate"), day(30).replace("-", ""))
        program.set_up(self.pms)

        self.move_clock(0)
        program.wait_divisor = 1000  # for the pause between two lists of guests
        self.activate()
        self.pms.synchronise()
        wait_until(lambda: program.setting("System/VantorDate") == self.pms.business_date, "the PMS's date")
        program.wait_for_output(f"the PMS names the business date {self.pms.business_date}")
        self.assertEqual(program.query("SELECT Date FROM 'history.eod'"), [])

        tomorrow = day(1).replace("-", "")
        self.pms.business_date = tomorrow

        def next_day():
            self.pms.synchronise()
            return program.setting("System/VantorDate") == tomorrow

        wait_until(next_day, "the day change")
        self.assertEqual(program.query("SELECT Date FROM 'history.eod'"), [(int(tomorrow),)])


@unittest.skipUnless(FAKETIME.exists(), "libfaketime is not installed (scripts/setup installs it)")
class ProfileSearchAcrossAStep(FakedClock, FunctionTest):
    def search(self, name):
        return HttpTill(self.device.port).call("SearchProfiles", body(LastName=name))

    def test_an_hour_forward_does_not_fail_a_search_that_waits_its_turn(self):
        self.pms.profiles = [{"LastName": "Abel", "ProfileNo": 1}, {"LastName": "Berg", "ProfileNo": 2}]
        self.program.wait_divisor = 2  # the first search must wait for the PMS until the clock has moved
        self.serve()
        self.pms.hold("SearchProfiles")
        with ThreadPoolExecutor() as pool:
            first = pool.submit(self.search, "Abel")
            self.pms.wait_for("SearchProfiles")
            second = pool.submit(self.search, "Berg")
            wait_until(lambda: self.program.query(
                "SELECT count(*) FROM Messages WHERE Automate=27 AND TimeStamp NOT NULL") == [(2,)], "the queue")

            self.move_clock(hours=1)

            def moved():
                self.pms.call("TriggerLogin")
                ahead = datetime.datetime.now() + datetime.timedelta(hours=1)
                return ahead.strftime("] %Y.%m.%d %H:") in self.program.read("orvan.log")

            wait_until(moved, "the step")
            self.pms.resume("SearchProfiles")
            self.assertEqual(first.result().texts("Profile/LastName"), ["Abel"])
            self.assertEqual(second.result().texts("Profile/LastName"), ["Berg"])


if __name__ == "__main__":
    unittest.main()
