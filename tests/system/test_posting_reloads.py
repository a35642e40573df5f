"""Settings, features and mappings change while postings are on their way."""
import collections
import re
import time

from peers.till import item, payment, receipt, transfer
from system.connector_harness import file_device
from system.exchange_harness import ExchangeTest, sale
from system.gui_harness import GuiTest
from system.harness import wait_until
from system.posting_harness import CALL, POS, PostingTest

STOPPED_ON_ERROR = 253  # the code of a stop that the program decided on
# A page may raise any trigger as an event.
RECONNECT_DATABASE, RELOAD_CALL_CHARGES, RELOAD_POSTING_SETTINGS, DEVICES_CHANGED = 11120, 11121, 11122, 11123
DEVICES = "interface/config/devices/"
COMMAND, STATE, FEATURES, ACTIVATED, CONNECTOR_LOST = 16, 2, 20, 11101, 15001
CALL_FEATURE, CALL_LEVEL, FULL_CALCULATION = 1 << 12, 3 << 2, 2 << 2
POS_LEVEL = 3 << 4


class ReloadTest(GuiTest):
    def setUp(self):
        super().setUp()
        self.program.configure({"Features/CallFeature": 1, "Features/CallLevel": 2, "Debug/StartDelay": 0,
                                "PbxPosting/FirstPrecedence": 2, "PbxPosting/DefaultCharge": "1.00"})

    def wait_for_price(self, page, price):
        """That of a call within the threshold; None without a calculation."""
        call = {"cmd": 2002, "dn": "555", "dr": 0, "dt": "2024-07-01 12:00"}
        wait_until(lambda: page.ask(COMMAND, **call).get("data") == price, f"the price {price}")


class Receipts(ReloadTest, ExchangeTest):
    def setUp(self):
        super().setUp()
        self.map_product_group(1, 100)

    def save_text(self, page, text):
        page.get("interface/config/")
        page.post("interface/config/", {"data": [{"PosPosting-TemplateChargesMainText": text}]})

    def wait_for_triggers(self, page, price):
        """They run one after the other, and this one's effect can be seen."""
        self.program.configure({"PbxPosting/DefaultCharge": price})
        page.send(RELOAD_CALL_CHARGES)
        self.wait_for_price(page, price)

    def test_a_file_waits_while_postings_are_switched_off(self):
        self.program.wait_divisor = 100
        self.start()
        page = self.admin()
        features = page.ask(FEATURES)["feature"]
        page.post("interface/feature/", {"feature": features & ~POS_LEVEL})
        self.till.deliver(sale(1))
        self.program.wait_for_output("postings are switched off")
        # Longer than the patience with a reader that fails, which would stop the interface.
        self.program.wait_for_output("change state to 'process local postings.pms'", 12)
        self.assertTrue(self.program.running)
        self.assertEqual(self.program.count("file waits, postings are switched off"), 1)
        self.assertEqual(self.program.count("interface stopped"), 0)

        page.post("interface/feature/", {"feature": features})
        self.assert_booked(1)

    def test_an_idle_interface_takes_new_settings_without_a_restart_and_outlives_a_reconnect(self):
        self.start()
        page = self.admin()
        self.till.deliver(sale(1))
        self.settle()

        self.save_text(page, "new")
        self.wait_for_triggers(page, "2.00")
        self.till.deliver(sale(2))
        self.settle()
        self.assertEqual(self.restarts(), 0)

        page.send(RECONNECT_DATABASE)  # under the feet of the automates, which stay
        self.wait_for_triggers(page, "3.00")
        self.till.deliver(sale(3))
        self.settle()
        self.assertEqual(self.booked("Amount", "TAA", "Text"),
                         [("1", "100", None), ("2", "100", "new"), ("3", "100", "new")])

    def test_reloads_under_load_neither_lose_nor_double_nor_reorder_a_posting(self):
        def bill(n):
            total = f"{2 * n},03"
            return receipt(n, item(f"{n},01"), item(f"{n},02"), transfer(total, 11, "101") if n % 2 else payment(total))

        def lines(n):
            return [f"{n},01", f"{n},02"] + ([] if n % 2 else [f"-{2 * n},03"])

        self.program.configure({"LoadBalancer/Enabled": 1, "LoadBalancer/PosPostings": 10})
        self.start()
        page = self.admin()
        numbers = range(1, 201)
        for first in numbers[::100]:
            asked = len(self.pms.received("PostCharge"))
            self.pms.before_next("PostCharge", lambda: None, times=50)
            self.pms.before_next("PostCharge", lambda: self.pms.hold("PostCharge"))
            self.till.deliver(*map(bill, range(first, first + 100)))

            # These meet the file on its way, and the transaction that stores it.
            wait_until(lambda: page.send(RELOAD_POSTING_SETTINGS) or self.pending(POS), "the postings")
            # This one meets requests that the PMS has booked, but not answered.
            self.pms.wait_for("PostCharge", asked + 51)
            self.save_text(page, f"from {first}")
            self.pms.wait_for("PostCharge", Text=f"from {first}")
            self.pms.resume("PostCharge")
            self.settle()

        # A second transaction number would show as a second booking.
        groups = collections.defaultdict(list)
        for group, amount in self.booked("Receipt", "Amount"):
            groups[group].append(amount)
        self.assertCountEqual(groups.values(), map(lines, numbers))
        self.assertEqual({request["Receipt"] for request in self.pms.received("SummarizeToPackage")}, set(groups))
        self.assertEqual((len(self.posted_items()), self.interface_errors()), (len(numbers), []))
        self.assertGreater(self.program.count("automate: 33.2 "), 0)


class Restarts(ReloadTest, ExchangeTest):
    def setUp(self):
        super().setUp()
        self.map_product_group(1, 100)

    def save_device(self, page, remote_path):
        device = {"DeviceId": 2, "DeviceName": "the bar's", "Config": file_device(RemotePath=remote_path)}
        self.assertEqual(page.post(DEVICES, {"device": [device]}), {"success": True})

    def wait_for_device(self, remote_path):
        self.connector.wait_until(lambda: any(device.number == 2 and device.config["RemotePath"] == remote_path
                                              for device in self.connector.devices.values()), remote_path)

    def test_a_page_that_asks_for_restarts_again_and_again_holds_no_booking_and_loses_no_device(self):
        self.program.wait_divisor = 1  # two seconds to a restart, and the thirty after one in which requests gather
        self.start()
        page = self.customer()
        first = time.monotonic()
        booked = restarted = saved = None
        while (now := time.monotonic()) - first < 40:
            page.send(DEVICES_CHANGED)
            if restarted is None and self.restarts():
                restarted = now
                self.till.deliver(sale(1))
            if booked is None and self.pms.bookings:
                booked = now
            if saved is None and now - first > 37:
                self.save_device(page, "c:/saved/")
                saved = now
            time.sleep(0.5)  # the page's pace; nothing waits on it
        asked_until = time.monotonic()

        self.assertGreater(restarted - first, 2)
        self.assertIsNotNone(booked, "nothing booked while the page asked for restarts")
        self.assertLessEqual(self.restarts(), 3)
        self.wait_for_device("c:/saved/")
        self.assert_booked(1)
        self.assertLess(booked, asked_until)

    def test_a_device_saved_while_a_restart_runs_is_set_up_by_a_restart_after_it(self):
        self.program.wait_divisor = 2  # the restart waits five seconds for the posting that the PMS holds
        self.start()
        page = self.customer()
        self.pms.hold("PostCharge")
        self.till.deliver(sale(1))
        self.pms.wait_for("PostCharge")
        page.send(DEVICES_CHANGED)
        console = self.console()
        wait_until(lambda: re.search(r"_kiv_restart\s+run", console.run("cd /task", "dir")), "the restart to run")
        self.save_device(page, "c:/during/")
        self.pms.resume("PostCharge")

        wait_until(lambda: self.restarts() == 2, "a second restart")
        self.wait_for_device("c:/during/")
        self.assert_booked(1)

    def test_a_saved_device_keeps_the_connector_link_and_the_posting_on_its_way_is_booked_once(self):
        self.program.wait_divisor = 2  # the restart waits five seconds for the posting that the PMS holds
        self.start()
        page = self.customer()
        self.pms.hold("PostCharge")
        self.till.deliver(sale(1))
        self.pms.wait_for("PostCharge")
        self.save_device(page, "c:/saved/")
        console = self.console()
        wait_until(lambda: re.search(r"_kiv_restart\s+run", console.run("cd /task", "dir")), "the restart to run")
        self.pms.resume("PostCharge")

        page.wait_for(ACTIVATED)
        self.wait_for_device("c:/saved/")
        self.assert_booked(1)
        self.assertEqual((self.restarts(), len(self.connector.requests)), (1, 1))
        self.assertEqual(page.received(CONNECTOR_LOST), [])
        self.assertIs(page.ask(STATE)["state"]["nvia"], True)


class Calls(ReloadTest, PostingTest):
    def set_call_feature(self, page, bits):
        features = page.ask(FEATURES)["feature"] & ~(CALL_FEATURE | CALL_LEVEL)
        self.assertTrue(page.post("interface/feature/", {"feature": features | bits})["success"])

    def test_without_calls_the_calculation_follows_its_settings_and_its_feature_at_once(self):
        self.activate()
        page = self.admin()
        self.wait_for_price(page, "1.00")

        self.program.configure({"PbxPosting/DefaultCharge": "2.00"})
        page.send(RELOAD_CALL_CHARGES)
        self.wait_for_price(page, "2.00")
        self.set_call_feature(page, FULL_CALCULATION)
        self.wait_for_price(page, None)
        self.set_call_feature(page, CALL_FEATURE | FULL_CALCULATION)
        self.wait_for_price(page, "2.00")
        self.assertEqual(self.restarts(), 0)

    def test_a_waiting_call_is_priced_anew_after_a_restart_and_keeps_its_number(self):
        self.queue(CALL, 11, DN="555")
        self.pms.refuse_next("PostCharge", 2003, times=2)
        self.activate()
        page = self.admin()
        self.pms.wait_for("PostCharge")

        self.program.configure({"PbxPosting/GuestFactor": 2})
        page.send(RELOAD_CALL_CHARGES)
        self.pms.wait_for("PostCharge", count=2)
        self.program.configure({"PbxPosting/GuestFactor": 3})
        self.set_call_feature(page, CALL_FEATURE | CALL_LEVEL)
        self.program.wait_for_empty_queue()

        self.assertEqual([(request["Amount"], request["TAN"]) for request in self.pms.received("PostCharge")],
                         [("1,00", "1001"), ("2,00", "1001"), ("3,00", "1001")])
        self.assertEqual(self.restarts(), 2)


    def test_call_charges_that_cannot_be_read_are_not_taken_for_their_defaults(self):
        self.program.configure({"PbxPosting/GuestFactor": 2})
        self.activate()
        page = self.admin()
        self.wait_for_price(page, "1.00")
        with self.program.database() as database:
            database.executescript("""ALTER TABLE "Interface.Config" RENAME COLUMN Value TO Kept;
                ALTER TABLE "Interface.Config" ADD COLUMN Value
                    AS (iif(Section='PbxPosting', abs(-9223372036854775808), Kept))""")
        page.send(RELOAD_CALL_CHARGES)
        self.program.wait_for_output("database: the call charge settings cannot be read")
        # Those in use stay until the restart, which cannot read them either, and ends.
        self.assertEqual(self.program.wait_for_exit(), STOPPED_ON_ERROR)
        self.assertIn("database not accessible", self.program.read("orvan.log"))
        self.assertEqual(self.restarts(), 1)

class Mappings(ReloadTest, PostingTest):
    def test_a_saved_product_group_releases_every_blocked_article(self):
        self.queue(POS, TA=40, WP="5")
        self.pms.refuse_next("PostCharge", 2003)
        self.activate()
        self.pms.wait_for("InterfaceError")
        self.wait_for_retries()
        self.assertEqual(self.pms.bookings, [])

        page = self.customer()
        page.get("db/mappings/productgroup/")
        page.post("db/mappings/productgroup/", {"insert": {
            "FromProductGroup": 4, "ToProductGroup": 4, "TaxReference": 0, "FromOutlet": 0, "ToOutlet": 0, "Shift": 0,
            "TAA": 41}})
        self.program.wait_for_empty_queue()
        self.assertEqual((self.booked("TAA", "TAN"), self.restarts()), ([("40", "1002")], 0))
