"""The console in the browser, against the live interface."""
import re
import time
from concurrent.futures import ThreadPoolExecutor

from peers.browser import Browser
from system.gui_harness import GuiTest
from system.harness import free_port, wait_until

COMMAND = 16


def run(page, *lines):
    """The last command's answer, without its colours."""
    for line in lines:
        answer = page.ask(COMMAND, console=True, cmd=line)
    return re.sub(r"<!--\d+-->", "", answer["buffer"])


class WebConsole(GuiTest):
    def test_an_admin_writes_to_the_database_and_gets_it_back_from_the_backup(self):
        self.activate()
        page = self.admin()
        run(page, "cd /sql", "create table Notes (Text NOT NULL)", "insert into Notes values ('kept')")
        self.assertIn("sql error #19", run(page, "insert into Notes values (NULL)"))
        self.assertIn("transaction left open", run(page, "begin"))
        self.assertIn("backup successful", run(page, "backup sql"))

        run(page, "update Notes set Text = cast(x'e4ff' as text)")
        self.assertIn("Text", run(page, "dir Notes"))
        self.assertIn("restore successful", run(page, "restore sql"))
        self.assertEqual(self.program.query("SELECT Text FROM Notes"), [("kept",)])

    def test_a_long_statement_keeps_nobody_else_waiting(self):
        self.activate()
        page = self.admin()
        run(page, "cd /sql")
        endless = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n) SELECT count(*) FROM n"
        with ThreadPoolExecutor() as pool:
            asked = time.monotonic()
            page.send(COMMAND, console=True, cmd=endless)
            answer = pool.submit(page.wait_for, COMMAND)
            other = self.customer()  # a login, meanwhile
            slowest = time.monotonic() - asked
            while not answer.done():
                start = time.monotonic()
                self.assertTrue(self.browser.is_served())
                slowest = max(slowest, time.monotonic() - start)
            self.assertIn("feature", other.ask(20))
            self.assertIn("sql error #9", answer.result()["buffer"])
        self.assertGreater(time.monotonic() - asked, 2)
        self.assertLess(slowest, 2)

    def test_a_stop_ends_a_long_statement(self):
        self.activate()
        page = self.admin()
        run(page, "cd /sql")
        endless = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n) SELECT count(*) FROM n"
        page.send(COMMAND, console=True, cmd=endless)
        self.assertTrue(self.browser.is_served())
        asked = time.monotonic()
        self.program.stop()
        self.assertLess(time.monotonic() - asked, 10)

    def test_both_front_ends_list_each_other_while_the_browser_restarts_the_interface(self):
        self.activate()
        page, console = self.admin(), self.console()
        for count in (2, 3, 4):
            run(page, "restart kiv")
            while self.program.count("interface activated") < count:
                for directory in ("/", "/automate", "/dev", "/user"):
                    console.send(f"cd {directory}")
                    console.send("dir")
                    web = run(page, f"cd {directory}", "dir")
                    console.answer()
                    telnet = console.answer()
        for listing in (web, telnet):
            self.assertRegex(listing, r"(?s)127\.0\.0\.1 +operator.*virtual +support")

    def test_the_web_server_is_restarted_from_its_own_console_on_a_new_port(self):
        self.activate()
        page = self.admin()
        moved = Browser(free_port())
        self.addCleanup(moved.close)
        self.program.configure({"WebAccess/Port": moved.port})
        page.send(COMMAND, console=True, cmd="restart web")
        wait_until(moved.is_served, "the new port")
        self.assertFalse(self.browser.is_served())
