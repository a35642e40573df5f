"""The web GUI's server: its store, its port and its address."""
import os
import re
import signal
import socket

from peers.browser import Browser
from system.gui_harness import SITE, GuiTest, build_store
from system.harness import free_port, wait_until

RESTART_WEB_SERVER = 13000


class Server(GuiTest):
    def test_it_tells_where_it_is_while_it_runs(self):
        left_over = self.program.write("cache/old/search.log", b"x")
        self.activate()
        address = re.search(r"gui: '(http://\S+)' activated", self.program.output)[1]
        self.assertTrue(address.endswith(f":{self.browser.port}"))
        self.assertIn(f'content="3; URL={address}"', self.program.read("index.html"))
        self.assertIn(f"'http://127.0.0.1:{self.browser.port}/kiv/alive'", self.program.read("index.html"))
        self.assertFalse(left_over.exists())

        self.assertEqual(self.browser.request("GET", "/kiv/alive").headers["Access-Control-Allow-Origin"], "*")
        self.assertEqual(self.browser.request("POST", "/kiv/alive").status, 501)
        self.assertEqual(self.browser.request("GET", "/kiv/api/v1/kiv.json/").status, 404)
        redirect = Browser(self.pms.station_port).request("GET", "/")
        self.assertEqual((redirect.status, redirect.headers["Location"]), (301, address))

        page = self.admin()
        page.send(11103)
        self.assertEqual(self.program.wait_for_exit(), 0)
        self.assertEqual(self.program.read("index.html"), "")

    def test_a_taken_port_gives_way_to_one_that_is_saved(self):
        self.enterContext(socket.create_server(("", self.browser.port)))
        self.program.start("--stop")
        port = int(self.program.setting("WebAccess/Port"))
        self.assertIn(port, range(7756, 7856))
        self.assertTrue(Browser(port).is_served())

    def test_a_changed_port_moves_the_listener_and_keeps_the_sessions(self):
        self.program.start("--stop")
        page, other = self.admin(), self.customer()
        old = Browser(self.browser.port)
        self.browser.port = free_port()
        self.program.configure({"WebAccess/Port": self.browser.port})
        page.send(RESTART_WEB_SERVER)

        wait_until(self.browser.is_served, "the new port")
        self.assertFalse(old.is_served())
        wait_until(lambda: not page.load_dashboard()["account"]["peers"][0]["online"], "the lost websocket")
        other.connect()
        self.assertTrue(other.ask(1)["dirty"])

    def test_a_new_store_does_not_move_the_listener_while_the_database_is_closed(self):
        self.activate()
        self.console().run("stop kiv sql")
        page = self.admin()
        store = build_store(SITE | {"news.html": "renewed"})
        self.trust(store)
        self.program.write("update/gui.kiv", store)
        page.send(RESTART_WEB_SERVER)
        wait_until(lambda: self.browser.request("GET", "/kiv/news.html").status == 200, "the new store")

    def test_only_a_sound_store_replaces_the_one_in_use(self):
        self.program.start("--stop")
        page = self.admin()
        damaged = (b"no database", b"", (self.program.directory / "data.kiv").read_bytes())
        self.trust(*damaged)
        for content in damaged:
            update = self.program.write("update/gui.kiv", content)
            self.assertTrue(page.load_dashboard()["meta"]["update"])
            page.send(RESTART_WEB_SERVER)
            wait_until(lambda: not update.exists(), "the refusal")
            self.assertEqual(self.login_page(), SITE["login.html"])

        store = build_store(SITE | {"login.html": "the new page"})
        self.trust(store)
        self.program.write("update/gui.kiv", store)
        page.send(RESTART_WEB_SERVER)
        seen = set()
        wait_until(lambda: seen.add(self.login_page()) or "the new page" in seen, "the new store")
        self.assertLessEqual(seen, {SITE["login.html"], "the new page"})
        self.assertNotIn("update", page.load_dashboard()["meta"])

    def test_the_interface_runs_without_a_store_and_a_restart_takes_one_up(self):
        store = self.program.directory / "gui.kiv"
        sound = store.read_bytes()
        store.write_bytes(b"no database")
        self.program.start("--stop")
        self.program.wait_for_output("gui: disabled, damaged database")
        self.assertIn("Sorry, damaged database file gui.kiv", self.program.read("index.html"))
        self.program.stop()

        store.unlink()
        self.activate()
        self.program.wait_for_output("gui: disabled, database not found")
        self.assertIn("Guess what, missing database file gui.kiv", self.program.read("index.html"))
        self.assertFalse(self.browser.is_served())

        self.trust(sound)
        self.program.write("update/gui.kiv", sound)
        self.console().run("restart kiv")
        wait_until(self.browser.is_served, "the GUI")
        self.assertTrue(self.admin().dashboard["account"]["admin"])

    def test_a_start_whose_port_cannot_be_read_ends_to_be_started_again_and_is_never_ready(self):
        self.program.environment["ORVAN_HOLD_AT"] = "gui port"
        self.program.launch("-c", "--stop")
        del self.program.environment["ORVAN_HOLD_AT"]
        wait_until(lambda: not self.program.running or self.program.held, "the start held at the GUI's port")
        self.assertTrue(self.program.running, self.program.tail())
        with self.program.unreadable("Port"):
            self.program.process.send_signal(signal.SIGCONT)
            self.assertEqual(self.program.wait_for_exit(), 1, self.program.tail())
        self.assertEqual(self.program.count("interface ready"), 0)
        self.assertIn("gui: the port cannot be read", self.program.run_output)

        self.program.start("--stop")
        self.assertTrue(self.browser.is_served())

    def test_a_developer_sees_the_build_directory_as_it_is_now(self):
        self.program.working_directory = self.program.directory
        self.program.write("builds/gui.kiv/login.html", b"first draft")
        self.program.start("--stop")
        self.assertEqual(self.login_page(), "first draft")
        self.program.write("builds/gui.kiv/login.html", b"the second draft")
        self.browser.request("GET", "/")
        self.assertEqual(self.login_page(), "the second draft")

    def test_packing_the_application_touches_nothing_else(self):
        packer = self.new_program()
        packer.working_directory = packer.directory
        packer.launch("--build-web")
        self.assertNotEqual(packer.wait_for_exit(), 0)
        self.assertEqual(os.listdir(packer.directory), ["orvan"])

        (packer.directory / "builds/gui.kiv").mkdir(parents=True)
        (packer.directory / "builds/gui.kiv/index.html").write_text("home")
        packer.launch("--build-web")
        self.assertEqual(packer.wait_for_exit(), 0)
        self.assertEqual(sorted(os.listdir(packer.directory)), ["builds", "gui.kiv", "orvan"])
