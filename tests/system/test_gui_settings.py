"""The settings, devices and features in the web GUI: what each account is shown, and that a change takes effect."""
import json

from peers.browser import Browser
from peers.connector import MONITOR, Connector
from peers.pms import Pms
from system.connector_harness import ConnectorTest, file_device, server_device
from system.exchange_harness import ExchangeTest, sale
from system.gui_harness import ADMIN, GuiTest
from system.harness import free_port, wait_until
from system.posting_harness import POS, PostingTest

CONFIG, DEVICES, FEATURE = "interface/config/", "interface/config/devices/", "interface/feature/"
STATE, CHANGED, FEATURES, ACTIVATED = 2, 11, 20, 11101
WAKEUP_CALLS = 1 << 8
SUCCESS = {"success": True}


def tabs(page):
    (form,) = page.get(CONFIG)["meta"]
    return {tab["label"]: tab for tab in form["items"]}


def fields(page):
    return {item["id"]: item for tab in tabs(page).values() for item in tab["items"][0]["items"] if "id" in item}


def save(page, settings):
    """As the page does: it loads the form, and posts the fields that were edited."""
    page.get(CONFIG)
    return page.post(CONFIG, {"data": [{name: value} for name, value in settings.items()]})


def refuse_writes(program, table, condition="1"):
    for kind in ("INSERT", "UPDATE"):
        program.query(f'CREATE TRIGGER "refuse {kind} {table}" BEFORE {kind} ON "{table}" WHEN {condition} '
                      "BEGIN SELECT RAISE(ABORT, 'refused'); END")


class Forms(GuiTest):
    def stored(self):
        return self.program.query("SELECT * FROM 'Interface.Config' WHERE Section NOT IN ('~', 'System')")

    def test_the_form_follows_the_account_and_the_stored_values(self):
        self.program.add_account("developer", "secret", kind=4)
        self.program.configure({"Config/VoucherReopen": "true"})
        self.program.start()
        admin, customer = self.admin(), self.customer()

        self.assertEqual(list(tabs(customer)), ["General", "Advance", "PoS", "PoS Texts", "Service"])
        self.assertEqual(list(tabs(admin))[5:], ["Internal 1", "Internal 2"])
        shown = fields(admin)
        self.assertEqual(fields(self.browser.login("developer", "secret")).keys() - shown.keys(),
                         {"Config-WildcardSearch", "Debug-StartDelay"})

        self.assertEqual(shown["ComServer-Port"], {
            "id": "ComServer-Port", "label": "port", "xtype": "textField", "xrow": 1,
            "numeric": {"min": 21, "max": 65535}, "value": self.pms.port})
        self.assertIs(shown["Config-VoucherReopen"]["value"], True)
        self.assertEqual(shown["LoadBalancer-Enabled"]["attr"], [{"data-x-enable": "LoadBalancer-PosPostings"}])
        self.assertEqual(shown["Config-TemplateGuestName"]["pattern"], r"^(\$(?=(LN|FN|RM|AD|CN|GN))|[^\$])*$")
        self.assertEqual([len(shown[f"Config-{side}CharacterEncoding"]["data"]) for side in ("Vantor", "System")],
                         [66, 68])
        self.assertRegex("2000-65535", shown["System-StationPort"]["pattern"])
        self.assertNotRegex("65536", shown["System-StationPort"]["pattern"])

        self.assertEqual(save(admin, {"Debug-FunctionServer": True}), SUCCESS)
        self.assertEqual(fields(admin).keys() - shown.keys(),
                         {f"FunctionServer-{key}" for key in ("Enabled", "IP", "Port", "InhouseInquiry")})

    def test_values_are_stored_as_texts_and_told_to_the_other_pages(self):
        self.program.start()
        admin, customer = self.admin(), self.customer()
        hostile = "x'); DROP TABLE Guests; --"
        self.assertEqual(save(customer, {
            "Config-ChargeShortestStay": True, "Config-ProcessingStation": 2147483647, "System-KeepBackupDays": "12",
            "PosPosting-TemplateMainText": hostile, "PosPosting-TemplateDebterText": None}), SUCCESS)

        self.assertEqual([self.program.setting(name) for name in (
            "Config/ChargeShortestStay", "Config/ProcessingStation", "System/KeepBackupDays",
            "PosPosting/TemplateMainText", "PosPosting/TemplateDebterText", "PosPosting/LocalAmount")],
            ["1", "2147483647", "12", hostile.replace("'", '"'), "", None])
        self.assertEqual(admin.wait_for(CHANGED, peer=customer.peer)["data"][0], {"Config-ChargeShortestStay": True})
        self.assertEqual(customer.received(CHANGED), [])
        self.program.wait_for_output("gui: update interface settings")

    def test_what_is_refused_changes_nothing(self):
        refuse_writes(self.program, "Interface.Config", "new.Key='LocalAmount' OR new.Section='Features'")
        self.program.start()
        admin, customer = self.admin(), self.customer()
        before = self.stored()

        self.assertEqual(admin.post(CONFIG, {"data": [{"Config-VoucherReopen": 1}]})["event"], 105, "no form yet")
        admin.get(CONFIG)
        for route in (CONFIG, DEVICES, FEATURE):
            for body in (b"{", b"[1]", {}, {"data": "x", "device": [], "feature": "1"}, {"data": {}, "feature": -1}):
                self.assertEqual(admin.post(route, body), {"success": False, "event": 101, "note": "Invalid data."})
        self.assertEqual(save(admin, {"Config-VoucherReopen": 1, "PosPosting-LocalAmount": 1})["event"], 1003)
        self.assertEqual(admin.post(FEATURE, {"feature": WAKEUP_CALLS})["event"], 1003)
        self.assertEqual(customer.received(CHANGED), [])

        on_no_form = [1, {}, None, {"WebAccess-User": "x"}, {"Config-Alive": 5}]
        self.assertEqual(admin.post(CONFIG, {"data": on_no_form}), SUCCESS)
        self.assertEqual(save(customer, {"WebAccess-Port": 7756, "Debug-Port": 2323}), SUCCESS)
        self.program.wait_for_output("UpdateKIvSettings field 'Debug.Port' not found")
        self.assertEqual(self.stored(), before)


class Effects(GuiTest, ConnectorTest):
    def start(self):
        self.activate()
        self.first_device = self.connector.device()
        return self.admin()

    def start_settled(self):
        """As `start`, and waits until no order is pending: with one, the PMS link and the database are switched by a
        restart. The first listing of the exchange folder brings one, the in-house file."""
        page = self.start()
        self.connector.wait_until(lambda: self.connector.read("INHOUSE.DAT") is not None, "the in-house file")
        self.program.wait_for_empty_queue()
        return page

    def test_another_pms_and_new_features_bring_a_login_without_a_restart(self):
        page = self.start_settled()
        other = self.enterContext(Pms())
        save(page, {"ComServer-Port": other.port})
        other.wait_for("KIVLogin", WakeupCalls=0)

        features = page.ask(FEATURES)["feature"] | WAKEUP_CALLS | 1 << 15
        for _ in range(2):
            self.assertEqual(page.post(FEATURE, {"feature": features}), SUCCESS)
        other.wait_for("KIVLogin", WakeupCalls=1)
        self.assertEqual((self.program.count("gui: update interface features"), self.restarts()), (1, 0))

        self.program.restart()
        self.assertEqual(self.admin().ask(FEATURES)["feature"], features)

    def test_any_account_sets_the_exchange_folder_which_is_watched_after_the_restart_and_an_admin_the_local_one(self):
        admin = self.start()
        customer = self.customer()
        def offered(page):
            return {field["id"]: field["value"] for field in page.get(CONFIG)["exchange"]}

        self.assertEqual(offered(admin), {"Config-RemoteDataPath": "c:/tmp/", "Config-ExchangeDevice": 0,
                                          "Config-LocalDataPath": ""})
        self.assertEqual(offered(customer), {"Config-RemoteDataPath": "c:/tmp/", "Config-ExchangeDevice": 0})

        self.connector.remote_path = "d:/tills/"
        self.assertEqual(save(customer, {"Config-RemoteDataPath": "d:/tills/", "Config-LocalDataPath": "/etc/"}),
                         SUCCESS)
        self.connector.wait_for(MONITOR, dir="d:/tills/")
        self.assertEqual(self.restarts(), 1)
        self.assertIsNone(self.program.setting("Config/LocalDataPath"))

    def test_a_database_setting_reconnects_without_a_restart(self):
        page = self.start_settled()
        journal = self.program.directory / "data.kiv-wal"
        self.assertTrue(journal.exists())
        save(page, {"Debug-SQLJournalMode": 1})
        wait_until(lambda: not journal.exists(), "the end of the write-ahead log")
        self.assertEqual(fields(page)["Debug-SQLJournalMode"]["value"], 1)
        self.assertEqual((self.program.query("PRAGMA journal_mode"), self.restarts()), ([("delete",)], 0))

    def test_a_new_station_number_restarts_the_interface_on_a_new_connector_link(self):
        page = self.start()
        save(page, {"System-StationNumber": 12})
        page.wait_for(ACTIVATED)
        self.pms.wait_for("KIVLogout", StationID=11)
        self.pms.wait_for("KIVLogin", StationID=12)
        self.connector.device(other_than=self.first_device)
        self.assertEqual([handshake["kiv"]["gid"] for handshake in self.connector.handshakes], [11004, 12004])

    def test_a_new_connector_port_moves_the_devices_and_their_files(self):
        page = self.start()
        other = self.enterContext(Connector())
        save(page, {"Communicator-Port": other.port})
        other.device()
        self.pms.check_in(1, "101", LN="Abel")
        other.wait_until(lambda: b"Abel" in (other.read("INHOUSE.DAT") or b""), "the guest")
        self.assertEqual((self.connector.devices, len(self.connector.requests)), ({}, 1))

    def test_a_new_gui_port_moves_the_listener(self):
        page = self.start()
        moved = Browser(free_port())
        save(page, {"WebAccess-Port": moved.port})
        wait_until(moved.is_served, "the new port")
        self.assertFalse(self.browser.is_served())
        self.assertEqual(fields(moved.login(*ADMIN))["WebAccess-Port"]["value"], moved.port)

    def test_a_saved_device_is_set_up_at_the_connector(self):
        page = self.start()
        config = file_device(RemotePath="c:/O'Neil/", LocalPath="work/")
        for device, hint in (({"DeviceId": 0, "Config": config}, "DeviceId missing or zero"),
                             ("text", "DeviceId missing or zero"),
                             ({"DeviceId": 1, "Config": "text"}, "Config object missing")):
            answer = page.post(DEVICES, {"device": [device]})
            self.assertEqual((answer["event"], answer["hint"]), (101, hint))

        device = {"DeviceId": 1, "DeviceName": "the bar's", "Config": config, "nVia": {"Zone": 3}}
        self.assertEqual(page.post(DEVICES, {"device": [device]}), SUCCESS)
        self.assertEqual(self.connector.device(other_than=self.first_device).config["RemotePath"], "c:/O'Neil/")
        self.assertIsNone(self.program.setting("Config/LocalDataPath"), "the device's folders are not settings")

        refuse_writes(self.program, "Interface.Config.Devices")
        answer = page.post(DEVICES, {"device": [device | {"DeviceName": "lost", "Config": file_device(LocalPath="lost/")}]})
        self.assertEqual((answer["event"], answer["hint"]), (1003, "set device config failed"))
        (row,) = page.get("db/" + DEVICES)["data"]
        self.assertEqual((row["DeviceName"], json.loads(row["Config"]), json.loads(row["nVia"])),
                         ("the bar's", config, {"Zone": 3}))


    def test_a_value_that_does_not_fit_its_field_refuses_the_whole_post(self):
        self.program.start()
        customer = self.customer()
        posted = ("Config/ChargeShortestStay", "ComServer/Port", "System/StationNumber", "System/KeepBackupDays",
                  "Config/ProcessingStation", "PosPosting/LocalAmount", "ComServer/IP")
        def stored():
            return [self.program.setting(name) for name in posted]

        before = stored()
        for field, value in [("ComServer-Port", "99999x"), ("System-StationNumber", "-5"), ("ComServer-Port", 70000),
                             ("ComServer-Port", 20), ("System-KeepBackupDays", 12.5), ("Config-ProcessingStation",
                             4000000000), ("System-StationNumber", "+5"), ("PosPosting-LocalAmount", [1]),
                             ("PosPosting-LocalAmount", 2), ("ComServer-IP", "")]:
            with self.subTest(field=field, value=value):
                answer = save(customer, {"Config-ChargeShortestStay": True, field: value})
                self.assertEqual((answer["success"], answer["event"]), (False, 101))
                self.assertIn(f"field '{field}'", answer["hint"])
        self.assertEqual(stored(), before)
        self.assertEqual(save(customer, {"ComServer-Port": "21", "System-StationNumber": 65535}), SUCCESS)


class ExchangeTroubles(ExchangeTest, GuiTest):
    def troubles(self, page):
        return {each["subject"]: each["text"] for each in page.ask(STATE)["state"].get("troubles", [])}

    def test_a_file_fetched_while_postings_are_switched_off_is_held_and_the_dashboard_says_so(self):
        self.start()
        page = self.admin()
        postings_off = page.ask(FEATURES)["feature"] & ~(3 << 4)
        self.assertEqual(page.post(FEATURE, {"feature": postings_off}), SUCCESS)
        self.till.deliver(sale(3))
        text = wait_until(lambda: self.troubles(page).get("held"), "the trouble")
        self.assertEqual(text, "A fetched postings file waits, postings are switched off: its receipts are kept and "
                               "not booked until that changes.")
        self.assertEqual(self.pms.bookings, [])
    def test_the_exchange_stays_with_its_device_and_the_dashboard_says_when_that_is_no_file_device(self):
        self.use_devices(file_device(), file_device(RemotePath="e:/bar/"))
        self.start()
        page = self.admin()
        def troubles():
            return self.troubles(page)

        first = page.get("db/" + DEVICES)["data"][0]
        device = {"DeviceId": 1, "DeviceName": first["DeviceName"], "Config": json.loads(first["Config"])}
        self.assertEqual(page.post(DEVICES, {"device": [device]}), SUCCESS)
        self.assertEqual([row["DeviceID"] for row in page.get("db/" + DEVICES)["data"]], [1, 2])

        self.assertEqual(save(page, {"Config-ExchangeDevice": 3}), SUCCESS)
        text = wait_until(lambda: troubles().get("exchange"), "the trouble")
        self.assertEqual(text, "The exchange folder 'c:/tmp/' was set for device 3, which is not a file device now: "
                               "the files are taken through device 'device 1' instead.")
        self.assertEqual(save(page, {"Config-ExchangeDevice": 2}), SUCCESS)
        wait_until(lambda: "exchange" not in troubles(), "the trouble to go")


class PostingSettings(GuiTest, PostingTest):
    def test_a_waiting_posting_is_booked_with_the_new_text(self):
        self.queue(POS, TA=40, WP="1")
        self.pms.refuse_next("PostCharge", 2003)
        self.activate()
        self.pms.wait_for("InterfaceError")

        save(self.customer(), {"PosPosting-TemplateChargesAdditionalText": "new text"})
        self.program.wait_for_empty_queue()
        (booking,) = self.pms.bookings
        self.assertIn(b"new text", booking.request.body)
