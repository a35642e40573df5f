"""An import file takes effect wholly or not at all, and the program's memory follows."""
import os
import resource
import threading

from system.harness import wait_until
from system.posting_harness import GUEST, PostingTest

# Holds the database lock for a second or so.
SLOW_STATEMENT = "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 3000000) SELECT count(*) FROM n"


class Imports(PostingTest):
    def offer(self, name, *statements):
        (self.program.directory / "import").mkdir(exist_ok=True)
        (self.program.directory / "import" / name).write_bytes("".join(f"{sql};\r" for sql in statements).encode())

    def left_over(self):
        return sorted(os.listdir(self.program.directory / "import"))

    def test_files_run_in_name_order_and_a_failing_one_changes_nothing(self):
        self.offer("3.import", "BEGIN", "INSERT INTO Notes VALUES('third')", "COMMIT")
        self.offer("2.import", "INSERT INTO Notes VALUES('second')", "COMMIT", "DROP TABLE Guests", "nonsense")
        self.offer("1.import", "CREATE TABLE Notes (Text)", "INSERT INTO Notes VALUES('first')")
        self.offer("4.import.txt", "DROP TABLE Notes")
        self.program.start("--stop")
        self.console().run("cd /sql", "import")

        self.assertEqual(self.program.query("SELECT Text FROM Notes"), [("first",), ("third",)])
        self.assertEqual(self.program.query("SELECT * FROM Guests"), [])
        self.assertEqual(self.left_over(), ["2.import.failed", "4.import.txt"])
        wait_until(lambda: any("2.import failed: near" in text for _, text in self.program.errors()), "the alert")

    def test_a_script_that_would_damage_the_database_or_bind_the_connection_fails_whole(self):
        self.queue(GUEST, 11, RM="101", PG=1, WP="1,00")
        self.pms.hold("GetNewTAN")
        self.activate()
        self.pms.wait_for("GetNewTAN")
        self.offer("1.import", "CREATE TABLE Notes (Text)", "PRAGMA writable_schema=ON",
                   "UPDATE sqlite_master SET sql='CREATE TABLE Guests(x' WHERE name='Guests'")
        self.offer("2.import", "DELETE FROM Messages", "PRAGMA query_only=1")
        self.offer("3.import", "CREATE TABLE Notes (Text)", "INSERT INTO Notes VALUES('first')",
                   "INSERT INTO Notes VALUES(NULL)", "CREATE UNIQUE INDEX once ON Notes(Text)",
                   "INSERT INTO Notes SELECT Text FROM Notes")
        answer = self.console().run("cd /sql", "import")
        self.pms.resume("GetNewTAN")

        self.assertIn("import: 3 files not imported, the log says why", answer)
        self.assertEqual(self.left_over(), ["1.import.failed", "2.import.failed", "3.import.failed"])
        for alert in ("1.import failed: not authorized, in statement 2: PRAGMA writable_schema=ON",
                      "2.import failed: not authorized, in statement 2: PRAGMA query_only=1",
                      "3.import failed: UNIQUE constraint failed: Notes.Text, in statement 5: INSERT INTO Notes "
                      "SELECT Text FROM Notes"):
            wait_until(lambda: any(alert in text for _, text in self.program.errors()), alert)
        self.program.wait_for_empty_queue()
        self.assertEqual([total for _, _, total, _ in self.posted_items()], ["1,00"])
        self.assertEqual(self.program.query("SELECT name FROM sqlite_master WHERE name='Notes'"), [])
        self.program.restart()
        self.assertEqual(self.console().run("cd /sql", "import").strip(), "import: done")

    def test_a_script_that_would_hide_or_reshape_the_programs_tables_fails_whole(self):
        refused = {
            "1.import": (["CREATE TEMP TABLE 'Messages' (Ref INTEGER PRIMARY KEY, Client, ResNo, MessageID, "
                          "MessageType, Automate, AutomateClass, QueueClient, TimeStamp, ExecuteTime, Command, Flags)"],
                         "not authorized, in statement 1: CREATE TEMP TABLE"),
            "2.import": (["ALTER TABLE 'Interface.Config' RENAME TO Cfg",
                          "CREATE VIEW 'Interface.Config' AS SELECT Section,Key,Value FROM Cfg"],
                         "the program could not use its tables: Interface.Config is a view, not a table"),
            "3.import": (["CREATE TRIGGER forget AFTER INSERT ON Messages BEGIN DELETE FROM Messages; END"],
                         "the program could not use its tables: the trigger forget on Messages is new"),
            "4.import": (["ALTER TABLE PostedItems DROP COLUMN Command"],
                         "the program could not use its tables: PostedItems lacks its column Command"),
            "5.import": (["DROP TABLE WakeupCalls"], "the program could not use its tables: WakeupCalls is gone"),
        }
        for name, (statements, _) in refused.items():
            self.offer(name, *statements)
        self.queue(GUEST, 11, RM="101", PG=1, WP="1,00")
        self.pms.hold("GetNewTAN")
        self.activate()
        self.pms.wait_for("GetNewTAN")
        self.console().run("cd /sql", "import", "restart kiv")
        self.pms.resume("GetNewTAN")

        self.assertEqual(self.left_over(), [f"{name}.failed" for name in refused])
        for name, (_, reason) in refused.items():
            wait_until(lambda: any(f"{name} failed: {reason}" in text for _, text in self.program.errors()), reason)
        self.program.wait_for_empty_queue()
        self.queue(GUEST, 11, RM="101", PG=1, WP="2,00")
        self.program.restart()
        self.program.wait_for_empty_queue()
        self.assertEqual(sorted(total for _, _, total, _ in self.posted_items()), ["1,00", "2,00"])
        self.assertEqual(len(self.pms.bookings), 2)

    def test_a_start_refuses_a_view_in_place_of_a_table_and_says_so(self):
        self.program.start("--stop")
        self.program.stop()
        with self.program.database() as connection:
            connection.execute("ALTER TABLE 'Interface.Config' RENAME TO Cfg")
            connection.execute("CREATE VIEW 'Interface.Config' AS SELECT Section,Key,Value FROM Cfg")
        self.program.launch("-c")
        # Every start would end the same: the service manager does not start it again after this code.
        self.assertEqual(self.program.wait_for_exit(), 65)
        self.assertIn("cannot be used, Interface.Config is a view, not a table; the file is left as it is",
                      self.program.output)

    def test_a_script_is_not_stored_in_a_database_that_the_check_finds_damaged(self):
        with self.program.database() as connection:
            connection.execute("CREATE TABLE Aside (Text)")
            connection.execute("CREATE INDEX AsideText ON Aside(Text)")
            connection.execute("INSERT INTO Aside VALUES ('read by nobody')")
            page = connection.execute("SELECT rootpage FROM sqlite_master WHERE name='Aside'").fetchone()[0]
            size = connection.execute("PRAGMA page_size").fetchone()[0]
        self.program.start("--stop")
        # The start has found the file sound. Now the row no longer matches its index, and no statement of the program
        # reads either before the import's check.
        with open(self.program.directory / "data.kiv", "r+b") as file:
            file.seek((page - 1) * size)
            content = file.read(size)
            file.seek((page - 1) * size)
            file.write(content.replace(b"read by nobody", b"READ BY NOBODY"))
        self.offer("1.import", "CREATE TABLE Notes (Text)", "INSERT INTO Notes VALUES('first')")
        answer = self.console().run("cd /sql", "import")

        self.assertIn("import: 1 file not imported, the log says why", answer)
        self.assertEqual(self.left_over(), ["1.import.failed"])
        wait_until(lambda: any("1.import failed: it would leave the database damaged: " in text
                               for _, text in self.program.errors()), "the alert")
        self.assertEqual(self.program.query("SELECT name FROM sqlite_master WHERE name='Notes'"), [])

    def test_a_file_that_a_kill_cut_short_raises_an_alert_at_the_next_start_and_stays(self):
        self.offer("1.import.running", "INSERT INTO 'Interface.Clients' VALUES (2, 0)")
        self.program.start("--stop")
        wait_until(lambda: any("1.import.running was cut short" in text for level, text in self.program.errors()
                               if level == "alert"), "the alert")
        self.assertEqual(self.left_over(), ["1.import.running"])

    def test_on_a_full_disk_a_file_waits_and_its_alert_comes_once_there_is_room(self):
        self.offer("1.import", "CREATE TABLE Notes (Text)", "INSERT INTO Notes VALUES('first')")
        self.program.start("--stop")
        console = self.console()
        wait_until(lambda: "interface ready" in self.program.read("orvan.log"), "the log")
        resource.prlimit(self.program.process.pid, resource.RLIMIT_FSIZE, (4096, resource.RLIM_INFINITY))
        console.run("cd /sql", "import")
        self.program.wait_for_output("import: 1.import failed: ")
        self.assertEqual(self.left_over(), ["1.import"])
        resource.prlimit(self.program.process.pid, resource.RLIMIT_FSIZE, (resource.RLIM_INFINITY,) * 2)

        wait_until(lambda: any("1.import failed: " in text for _, text in self.program.errors()), "the alert")
        console.run("import")
        self.assertEqual(self.program.query("SELECT Text FROM Notes"), [("first",)])
        self.assertEqual(self.left_over(), [])

    def test_no_file_overtakes_one_that_waits_for_room(self):
        self.offer("1.import", "CREATE TABLE Notes (Text)", "INSERT INTO Notes VALUES(hex(randomblob(4000000)))")
        self.offer("2.import", "INSERT INTO Notes VALUES('second')")
        self.program.start("--stop")
        console = self.console()
        wait_until(lambda: "interface ready" in self.program.read("orvan.log"), "the log")
        resource.prlimit(self.program.process.pid, resource.RLIMIT_FSIZE, (2 << 20, resource.RLIM_INFINITY))
        console.run("cd /sql", "import")
        self.program.wait_for_output("import: 1.import failed: ")
        self.assertEqual(self.left_over(), ["1.import", "2.import"])
        resource.prlimit(self.program.process.pid, resource.RLIMIT_FSIZE, (resource.RLIM_INFINITY,) * 2)

        console.run("import")
        self.assertEqual(self.program.query("SELECT count(*) FROM Notes"), [(2,)])
        self.assertEqual(self.left_over(), [])

    def test_a_file_waits_while_the_database_is_closed(self):
        self.offer("1.import", "CREATE TABLE Notes (Text)")
        self.activate()
        self.console().run("stop kiv sql", "cd /sql", "import")
        self.assertEqual(self.left_over(), ["1.import"])

    def test_the_queue_follows_the_table(self):
        self.queue(GUEST, 11, RM="101", PG=1, WP="1,00")
        self.pms.hold("GetNewTAN")
        self.activate()
        self.pms.wait_for("GetNewTAN")
        self.offer("1.import", "UPDATE Messages SET Command=replace(Command,'1,00','2,00')")
        self.console().run("cd /sql", "import")
        self.pms.resume("GetNewTAN")

        self.program.wait_for_empty_queue()
        self.assertEqual([total for _, _, total, _ in self.posted_items()], ["2,00"])
        self.assertEqual(len(self.pms.bookings), 1)

    def test_a_reply_that_comes_while_the_script_runs_cannot_undo_its_change(self):
        self.queue(GUEST, 11, RM="101", PG=1, WP="1,00")
        self.pms.hold("GetNewTAN")
        self.activate()
        self.pms.wait_for("GetNewTAN")
        self.offer("1.import", "UPDATE Messages SET Command=replace(Command,'1,00','2,00')", SLOW_STATEMENT)
        importing = threading.Thread(target=self.console().run, args=("cd /sql", "import"))
        importing.start()
        self.program.wait_for_output("is still ending")  # and so it takes the reply, while the script runs
        self.pms.resume("GetNewTAN")
        importing.join()

        self.program.wait_for_empty_queue()
        self.assertEqual([total for _, _, total, _ in self.posted_items()], ["2,00"])
        self.assertEqual(len(self.pms.bookings), 1)
        self.assertEqual(self.program.count("not changed, its automate is ending"), 1)

    def test_the_in_house_cache_follows_the_table(self):
        self.program.configure({"Debug/SQLInhouseCache": 1})
        self.activate()
        self.pms.check_in(33, "303")
        self.offer("1.import", "DELETE FROM Guests", "DELETE FROM Rooms")
        self.console().run("cd /sql", "import")
        self.pms.check_in(33, "303")
        self.assertEqual(self.program.query("SELECT ResNo FROM Guests"), [(33,)])
