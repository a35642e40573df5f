"""Starting, stopping, the run options, and what happens when the program cannot go on."""
import hashlib
import os
import resource
import signal
import socket
import sqlite3
import subprocess
import tempfile
import time
from datetime import datetime, timedelta, timezone
from pathlib import Path

from soak.service import Service
from system.exchange_harness import ExchangeTest, sale
from system.harness import NO_TEMPORARY_FILES, PATIENCE, SLOWDOWN, ProgramTest, wait_until
from system.posting_harness import POS, SIMPLE, PostingTest

STOPPED_ON_ERROR = 253  # the code of a stop that the program decided on


class StartAndStop(ProgramTest):
    def test_a_fresh_directory_gets_its_database_and_log_and_every_stop_signal_ends_in_order(self):
        program = self.new_program()
        for stop_signal in (signal.SIGTERM, signal.SIGINT, signal.SIGQUIT):
            program.start()
            program.stop(stop_signal)
        self.assertEqual(program.read("orvan.log").count("interface stopped\r\n"), 3)
        self.assertEqual((program.setting("System/Version"), program.setting("System/Active")), ("42409", "0"))
        self.assertNotIn("database error", program.output)

    def test_the_version_wins_over_every_other_option(self):
        done = subprocess.run([self.program.executable, "-c", "--version"], capture_output=True, check=True)
        self.assertRegex(done.stdout, rb"^4\.2409\.\d+\.\d\d\.\d\dg\r\n$")

    def test_the_log_keeps_the_time_of_the_given_zone(self):
        self.program.start("--stop", "--tz:ABC-11")
        self.program.stop()
        logged = datetime.strptime(self.program.read("orvan.log")[4:23], "%Y.%m.%d %H:%M:%S")
        expected = datetime.now(timezone(timedelta(hours=11))).replace(tzinfo=None)
        self.assertLess(abs(expected - logged), timedelta(minutes=10))


class RunOptions(ProgramTest):
    def test_stop_leaves_an_active_interface_inactive_for_this_run_only(self):
        self.program.start("--stop")
        self.assertEqual(self.program.count("interface activated"), 0)
        self.program.restart("--stopwatch")
        self.assertEqual(self.program.count("interface activated"), 1)

    def test_clear_forgets_the_guests_and_keeps_the_queue(self):
        self.activate()
        self.pms.go_away()
        self.pms.check_in(4711, "101")
        self.program.kill()
        queued = self.program.query("SELECT Ref FROM Messages")

        self.program.start("--clear", "--stop")
        self.assertEqual(self.program.query("SELECT * FROM Guests"), [])
        self.assertTrue(queued)
        self.assertEqual(self.program.query("SELECT Ref FROM Messages"), queued)

    def test_reset_keeps_the_old_database_with_what_its_journal_holds(self):
        self.activate()
        self.pms.check_in(4711, "101")
        self.program.kill()

        self.program.start("--reset")
        self.assertEqual(self.program.setting("System/StationNumber"), "0")
        [aside] = self.program.directory.glob("data.kiv.*[0-9]")
        old = sqlite3.connect(aside)
        self.addCleanup(old.close)
        self.assertEqual(old.execute("SELECT ResNo FROM Guests").fetchall(), [(4711,)])


class Refusals(ProgramTest):
    def test_an_activation_that_cannot_work_is_refused_and_says_why(self):
        taken = self.enterContext(socket.create_server(("", 0)))
        for settings, reason in [
            ({"System/StationNumber": 0}, "missing station number"),
            ({"System/StationNumber": 11, "System/StationPort": taken.getsockname()[1]}, "station port"),
        ]:
            self.program.configure(settings)
            self.program.start()
            wait_until(lambda: any(reason in text for _, text in self.program.errors()), reason)
            self.program.stop()
        self.assertNotIn("interface activated", self.program.output)
        self.assertEqual(self.pms.requests, [])


class OlderAndUnusableDatabases(ProgramTest):
    DATABASE_UNUSABLE = 65

    def files(self):
        """The database and its journals by name, each with a digest but the index of the WAL, which says nothing."""
        return {path.name: path.name.endswith("-shm") or hashlib.sha256(path.read_bytes()).hexdigest()
                for path in self.program.directory.glob("data.kiv*")}

    def assert_refused(self, finding):
        before = self.files()
        self.program.launch("-c")
        self.assertEqual(self.program.wait_for_exit(), self.DATABASE_UNUSABLE, self.program.tail())
        self.assertEqual(self.files(), before)
        self.assertRegex(self.program.output, f"{finding}[^\n]*; the file is left as it is")
        self.assertIn(finding, self.program.read("orvan.log"))
        self.assertEqual(self.program.count("interface ready"), 0)

    def test_an_older_database_gains_the_columns_that_it_lacks_and_books_its_guests(self):
        self.program.configure({"System/Version": 42000})
        with self.program.database() as database:
            database.executescript("""DROP TABLE Guests; CREATE TABLE Guests (ResNo INTEGER NOT NULL,
                Client INTEGER NOT NULL, RoomName TEXT NOT NULL, CheckOut INTEGER NOT NULL, Master INTEGER NOT NULL,
                Sequence INTEGER NOT NULL, Arrival INTEGER, Departure INTEGER, Flags TEXT);
                INSERT INTO Guests VALUES (4710, 1, '100', 0, 1, 1, NULL, NULL, '<Flags/>')""")
        self.activate()
        self.pms.check_in(4711, "101")
        wait_until(lambda: self.program.query("SELECT ResNo FROM Guests WHERE ResNo = 4711"), "the guest")

        self.assertEqual(self.program.query("SELECT ResNo, Caller, DisplayName FROM Guests ORDER BY ResNo")[0],
                         (4710, 0, ""))
        self.assertEqual(self.program.setting("System/Version"), "42409")
        for column in ("Caller", "WakeNumber", "WakeUpTime", "WakeTries", "DisplayName"):
            self.assertIn(f"database: added the missing column Guests.{column}", self.program.output)
        self.assertNotIn("database error", self.program.output)

    def test_an_older_database_with_a_room_twice_books_its_guests_and_names_the_rows_in_one_alert(self):
        with self.program.database() as database:
            database.executescript("""DROP INDEX 'Rooms.idx';
                INSERT INTO Rooms (Client, RoomName, CheckIn) VALUES (1, '101', 0), (1, '101', 0)""")
        self.activate()
        self.pms.check_in(4711, "102")
        wait_until(lambda: self.program.query("SELECT ResNo FROM Guests WHERE ResNo = 4711"), "the guest")

        def alerts():
            return [text for level, text in self.program.errors() if "Rooms.idx cannot be made" in text]

        wait_until(alerts, "the alert")
        self.assertEqual(alerts(), ["database: the unique index Rooms.idx cannot be made, as Rooms holds these "
                                    "rows more than once: Client=1 RoomName=101 (2 rows)"])

    def test_a_table_that_cannot_take_its_missing_columns_ends_the_start_and_none_is_added(self):
        for table, older, finding in [
            ("Interface.Clients", "CREATE TABLE 'Interface.Clients' (Disabled INTEGER NOT NULL)",
             "lacks the key column Interface.Clients.Client, which cannot be added"),
            ("Guests.Cards", "CREATE VIRTUAL TABLE 'Guests.Cards' USING fts3(Client)",
             "virtual tables may not be altered"),
        ]:
            with self.subTest(table=table), self.program.database() as database:
                database.executescript(f"""DROP TABLE '{table}'; {older}; DROP TABLE Guests;
                    CREATE TABLE Guests (ResNo INTEGER NOT NULL, Client INTEGER NOT NULL, RoomName TEXT NOT NULL,
                    CheckOut INTEGER NOT NULL, Master INTEGER NOT NULL, Sequence INTEGER NOT NULL)""")
            self.assert_refused(finding)
            self.assertEqual(len(self.program.query("PRAGMA table_info(Guests)")), 6)
            self.assertNotIn("added the missing column", self.program.output)
            self.program.query(f"DROP TABLE '{table}'")
        self.activate()

    def test_a_file_that_is_damaged_or_no_database_ends_the_start_and_is_left_as_it_was(self):
        path = self.program.directory / "data.kiv"
        sound = path.read_bytes()
        damaged = bytearray(sound)
        damaged[8192:12288] = b"\xff" * 4096
        for content, finding in [
            (damaged, "integrity check failed"),
            (sound[:len(sound) // 2], "integrity check failed"),
            (os.urandom(len(sound)), "is no database"),
            (b"", "is empty"),
        ]:
            with self.subTest(finding=finding, size=len(content)):
                path.write_bytes(content)
                self.assert_refused(finding)
        path.write_bytes(sound)
        self.activate()

    def test_a_damaged_file_keeps_what_its_journal_holds(self):
        """Closing a writable connection would move the journal of a killed run into the file."""
        self.activate()
        self.pms.check_in(4711, "101")
        wait_until(lambda: self.program.query("SELECT 1 FROM Guests"), "the guest")
        self.program.kill()
        self.assertTrue((self.program.directory / "data.kiv-wal").stat().st_size > 0)
        path = self.program.directory / "data.kiv"
        damaged = bytearray(path.read_bytes())
        damaged[4096:] = b"\xff" * (len(damaged) - 4096)
        path.write_bytes(damaged)
        self.assert_refused("integrity check failed")


class FullDisk(ProgramTest):
    """A program that stayed up without its database would never notice that there is room again."""

    def start_on_a_full_disk(self, program):
        run = subprocess.run(["prlimit", "--fsize=0", program.executable, "-c"], timeout=PATIENCE, text=True,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             env=os.environ | NO_TEMPORARY_FILES)
        self.assertEqual(run.returncode, 1, run.stdout)
        return run.stdout

    def test_a_start_fails_and_does_not_call_the_database_damaged(self):
        output = self.start_on_a_full_disk(self.program)
        self.assertIn("database: cannot open", output)
        self.assertNotIn("integrity check failed", output)
        self.activate()

    def test_a_new_installation_leaves_no_empty_database_that_the_next_start_would_refuse(self):
        program = self.new_program()
        self.start_on_a_full_disk(program)
        self.assertEqual(list(program.directory.glob("data.kiv*")), [])
        program.start()
        program.stop()

    def test_a_reconnect_ends_the_program(self):
        self.activate()
        console = self.console()
        console.run("stop kiv sql")
        resource.prlimit(self.program.process.pid, resource.RLIMIT_FSIZE, (0, 0))
        console.send("start kiv")
        self.assertEqual(self.program.wait_for_exit(), STOPPED_ON_ERROR)
        self.activate()


class AFullDiskAtTheStart(PostingTest):
    """The disk fills as soon as an existing installation has opened its database, after a change of its journal mode:
    leaving the write-ahead log needs room for its checkpoint, and a connection that failed that fails every read."""

    def new_program(self):
        # The output goes through a pipe, which the limit on files does not reach.
        program = Service(self.scratch / "program")
        self.addCleanup(self._finish, program)
        return program

    def setUp(self):
        self.scratch = Path(self.enterContext(tempfile.TemporaryDirectory()))
        super().setUp()

    def leave_a_journal_to_switch_from(self):
        self.program.configure({"Debug/SQLJournalMode": 5})
        self.activate()
        self.program.configure({"Debug/SQLJournalMode": 1})  # into the write-ahead log of the running program
        self.program.kill()

    def has_open(self, name):
        return any(os.readlink(descriptor).endswith(name)
                   for descriptor in Path(f"/proc/{self.program.process.pid}/fd").iterdir())

    def test_a_start_ends_to_be_started_again_or_starts_whole_and_is_never_ready_without_working(self):
        self.leave_a_journal_to_switch_from()
        self.queue(SIMPLE, 11, RM="101", WP="5")
        booked = len(self.pms.bookings)
        self.program.ready = False
        self.program.environment["ORVAN_HOLD_AT"] = "database open"
        self.program.launch("-c")
        del self.program.environment["ORVAN_HOLD_AT"]
        wait_until(lambda: not self.program.running or self.program.held, "the start held with the database open")
        self.assertTrue(self.program.running, self.program.tail())
        self.assertTrue(self.has_open("data.kiv-wal"))
        self.assertFalse(self.program.ready)
        self.program.limit_file_size(0)
        self.program.process.send_signal(signal.SIGCONT)
        wait_until(lambda: not self.program.running or self.program.ready, "the end or the start")

        self.program.limit_file_size()
        if not self.program.running:
            self.assertEqual(self.program.process.returncode, 1, self.program.tail())
            self.assertFalse(self.program.ready)
            self.program.start()
        wait_until(lambda: len(self.pms.bookings) > booked, "the booking")
        self.assertNotIn("service port: passiv", self.program.output)


class TablesThatCannotBeMade(PostingTest):
    def test_a_start_whose_queue_or_tariff_table_cannot_be_made_ends_to_be_started_again_and_books_once_it_can(self):
        self.program.configure({"Features/CallFeature": 1, "Features/CallLevel": 2})
        self.activate()
        self.program.stop()
        for table in "Messages", "CallCalculation.Filters":
            with self.subTest(table=table):
                # An index of that name keeps the table from being made.
                self.program.query(f"DROP TABLE '{table}'")
                self.program.query(f"CREATE INDEX '{table}' ON Guests(ResNo)")
                self.program.launch("-c")
                self.assertEqual(self.program.wait_for_exit(), 1, self.program.tail())
                self.assertEqual(self.program.count("interface ready"), 0)
                self.program.query(f"DROP INDEX '{table}'")

        self.program.start()  # makes the queue
        self.program.stop()
        self.queue(SIMPLE, 11, RM="101", WP="5")
        self.program.start()
        wait_until(lambda: self.pms.bookings, "the booking")


class APmsWhoseConnectsHang(PostingTest):
    """Its host takes no connection and refuses none, and the postings' automates queue up behind the connects."""

    CONNECT_LIMIT = 30  # the longest that a connect may wait

    def cut_off(self, hanging, began):
        """Waits until these connects have ended, and asserts that they were cut off rather than waited for: a connect
        that began after `began` would end on its own only once its limit had passed since. What the program does
        besides, which a busy machine slows down, does not count."""
        wait_until(lambda: not hanging & self.program.connects_in_progress(self.pms.port), "the connects cut off")
        self.assertLess(time.monotonic() - began, self.CONNECT_LIMIT - 1)

    def test_a_restart_and_a_stop_cut_off_the_connects_that_hang_answer_in_order_and_each_posting_is_booked_once_when_it_is_back(self):
        self.program.configure({"ComServer/Timeout": self.CONNECT_LIMIT, "LoadBalancer/Enabled": 1,
                                "LoadBalancer/PosPostings": 1})
        for queue in 1, 2, 3:
            self.queue(POS, queue=queue, OL=queue, PG=1, WP=queue)
        jammed = []
        self.pms.before_next("GetNewTAN", lambda: (jammed.append(time.monotonic()), self.pms.stop_accepting()))
        self.activate()
        hanging = wait_until(lambda: self.program.connects_in_progress(self.pms.port), "a connect that hangs")

        console = self.console()
        console.send("restart kiv")
        self.cut_off(hanging, began=jammed[0])
        console.answer()
        self.assertEqual(self.program.count("interface activated"), 2)
        restarted = time.monotonic()  # the second activation's connects began since
        hanging = wait_until(lambda: self.program.connects_in_progress(self.pms.port), "a connect that hangs again")
        self.program.process.send_signal(signal.SIGTERM)
        self.cut_off(hanging, began=restarted)
        self.assertEqual(self.program.wait_for_exit(), 0, self.program.tail())
        self.assertIn("interface stopped", self.program.run_output)
        self.assertTrue(self.program.stopped_in_order(), self.program.tail())
        self.assertNotIn("watchdog", self.program.output)
        self.assertNotIn("does not answer", self.program.output)

        self.pms.come_back()
        self.post_all()
        self.assertEqual(sorted(booking.request["Amount"] for booking in self.pms.bookings), ["1", "2", "3"])
        self.assertEqual(len({request["TAN"] for request in self.pms.received("PostCharge")}), 3)


    def test_a_stop_with_the_shipped_waits_ends_as_quickly_as_a_restart(self):
        self.program.wait_divisor = 1
        self.program.configure({"ComServer/Timeout": self.CONNECT_LIMIT, "LoadBalancer/Enabled": 1,
                                "LoadBalancer/PosPostings": 1})
        for queue in 1, 2, 3:
            self.queue(POS, queue=queue, OL=queue, PG=1, WP=queue)
        self.pms.before_next("GetNewTAN", self.pms.stop_accepting)
        self.activate()
        self.program.wait_for_output("outgoing packet <GetNewTAN>", 3)
        wait_until(lambda: self.program.connects_in_progress(self.pms.port), "a connect that hangs")
        asked = time.monotonic()
        self.program.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.program.wait_for_exit(), 0, self.program.tail())
        # Ended connects leave the logout's connect, which waits five seconds for a PMS that accepts nothing.
        self.assertLess(time.monotonic() - asked, 15 * SLOWDOWN, self.program.tail())
        self.assertIn("interface stopped", self.program.run_output)
        self.assertTrue(self.program.stopped_in_order(), self.program.tail())


class AStopWithTheShippedWaits(PostingTest):
    """A stop has ten seconds for all that comes before the store closes, whatever is under way."""

    def setUp(self):
        super().setUp()
        self.program.wait_divisor = 1

    def stop_in_time(self):
        asked = time.monotonic()
        self.program.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.program.wait_for_exit(), 0, self.program.tail())
        self.assertLess(time.monotonic() - asked, 15 * SLOWDOWN, self.program.tail())
        self.assertIn("interface stopped", self.program.run_output)
        self.assertTrue(self.program.stopped_in_order(), self.program.tail())

    def test_a_posting_and_the_logout_whose_answers_trickle_share_the_deadline(self):
        self.queue(SIMPLE, 11, RM="101", WP="5")
        self.pms.trickle_next("PostCharge")
        self.pms.trickle_next("KIVLogout")
        self.activate()
        self.pms.wait_for("PostCharge")
        self.stop_in_time()

    def test_an_import_that_the_console_runs_is_interrupted_and_nothing_of_it_is_kept(self):
        self.program.write("import/long.import", (
            "INSERT INTO 'Interface.Config' (Section, Key, Value) VALUES ('Imported', 'Mark', '1');\n"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n;\n").encode())
        self.activate()
        console = self.console()
        console.run("cd /sql")
        console.send("import")
        running = self.program.directory / "import/long.import.running"
        wait_until(running.exists, "the script at work")
        self.stop_in_time()

        self.assertEqual(self.program.query("SELECT * FROM 'Interface.Config' WHERE Section='Imported'"), [])
        self.assertFalse(running.exists())
        self.assertTrue((self.program.directory / "import/long.import").exists(), "it waits for the next import")


class AStopWithAnAutomateThatHangs(ExchangeTest):
    """The pick-up's write of its marker never ends: its step does not end, and the stop does not wait for it."""

    def test_the_program_ends_at_the_deadline_and_books_nothing_twice(self):
        self.program.query("CREATE VIEW Endless AS "
                           "WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I FROM N) SELECT I FROM N")
        self.program.query("""CREATE TRIGGER stall AFTER INSERT ON "Interface.Config" """
                           """WHEN NEW.Key='DeleteRemotePostings' BEGIN SELECT count(*) FROM Endless; END""")
        self.program.wait_divisor = 1
        self.start()
        self.till.deliver(sale(1))
        wait_until(self.is_stuck_writing, "the write")
        asked = time.monotonic()
        self.program.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.program.wait_for_exit(), 0, self.program.tail())
        self.assertLess(time.monotonic() - asked, 15 * SLOWDOWN, self.program.tail())
        # Should the write have stalled while an automate is built, which reads the database under the lock of the
        # list of automates, the watchdog cannot list them.
        self.assertRegex(self.program.run_output, "dispatcher: automate: 100.1 is still at work at the stop's deadline|"
                         "dispatcher: the automates that are still at work cannot be listed, their list is busy")
        self.assertIn("interface stopped, without waiting for the automates still at work", self.program.run_output)

        self.program.query("DROP TRIGGER stall")
        self.program.wait_divisor = 100
        self.start()
        self.till.deliver(sale(2))
        self.assert_booked(1, 2)


class FatalErrors(ProgramTest):
    def provoke(self):
        """An activation finds the queue's table cannot be made, though the database works."""
        self.activate()
        console = self.console()
        console.run("stop kiv")
        self.program.query("DROP TABLE Messages")
        self.program.query("CREATE INDEX Messages ON Guests(ResNo)")  # keeps the table from being made
        console.send("start kiv")
        return self.program.wait_for_exit()

    def test_a_fatal_error_is_stored_with_its_cause_and_stops_the_program_in_order(self):
        self.assertEqual(self.provoke(), STOPPED_ON_ERROR)
        fatal = [text for level, text in self.program.errors() if level == "exception"]
        self.assertTrue(fatal)
        self.assertIn("database not accessible", fatal[-1])
        self.pms.wait_for("KIVLogout")

    def test_an_activation_that_cannot_read_its_devices_or_its_station_ends_rather_than_run_without(self):
        self.activate()
        console = self.console()
        for table, column, where, reason in [
                ("Interface.Config.Devices", "Config", "1", "database: the devices cannot be read"),
                ("Interface.Config", "Value", "Key='StationNumber'", "activation refused: the database cannot be used")]:
            with self.subTest(table):
                logins = len(self.pms.received("KIVLogin"))
                console.run("stop kiv")
                self.fail_reading(table, column, where)
                console.send("start kiv")
                self.assertEqual(self.program.wait_for_exit(), STOPPED_ON_ERROR)
                fatal = [text for level, text in self.program.errors() if level == "exception"]
                self.assertIn("database not accessible", fatal[-1])
                self.assertIn(reason, self.program.read("orvan.log"))
                self.assertEqual(len(self.pms.received("KIVLogin")), logins, "it never went on")

                self.restore_reading(table, column)
                self.activate()
                console = self.console()

    def fail_reading(self, table, column, where):
        """From now on, reading the column of the rows that `where` picks fails, while the table stays a table."""
        with self.program.database() as database:
            database.executescript(f"""ALTER TABLE "{table}" RENAME COLUMN {column} TO Kept;
                ALTER TABLE "{table}" ADD COLUMN {column} AS (iif({where}, abs(-9223372036854775808), Kept))""")

    def restore_reading(self, table, column):
        with self.program.database() as database:
            database.executescript(f"""ALTER TABLE "{table}" DROP COLUMN {column};
                ALTER TABLE "{table}" RENAME COLUMN Kept TO {column}""")

    def test_an_automate_whose_follow_up_cannot_be_stored_goes_on_and_stores_it_later(self):
        self.activate()
        self.program.query("CREATE TRIGGER refuse BEFORE INSERT ON Messages WHEN new.Automate = 4 "
                           "BEGIN SELECT RAISE(ABORT, 'disk full'); END")
        self.pms.check_in(4711, "101")
        self.program.wait_for_output("the database refuses a write, the work is tried again later")
        self.assertTrue(self.program.running)
        self.program.query("DROP TRIGGER refuse")
        wait_until(lambda: self.program.query("SELECT 1 FROM Messages WHERE Automate = 4") or
                   self.program.count("automate: 4."), "the follow-up")
        self.program.stop()

    def test_with_the_marker_file_it_ends_the_process_at_once(self):
        (self.program.directory / "orvan.exitonerror").touch()
        self.assertEqual(self.provoke(), 246)
        self.assertIn("exception", self.program.read("orvan.log"))
        self.assertEqual(len(self.pms.received("KIVLogout")), 1)  # that of the deactivation before
