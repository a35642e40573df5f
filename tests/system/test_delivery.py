"""Stored messages reach the PMS in order, whatever happens to the PMS or the program on the way."""
import contextlib
import datetime
import http.client
import re
import threading
from concurrent.futures import ThreadPoolExecutor

from peers.pms import Fault, envelope
from system.harness import ProgramTest, free_port, wait_until

KEEP_ALIVE_TIMER = "02:"


class Delivery(ProgramTest):
    def stored_errors(self):
        return [message for level, message in self.program.errors() if level == "KivError"]

    def test_a_request_is_repeated_until_it_is_answered_and_its_error_stored_once(self):
        self.store_errors("it's broken")
        self.pms.drop_next_request("InterfaceError")
        self.pms.answer_next("InterfaceError", "out of order", status=500)
        self.pms.answer_next("InterfaceError", envelope("<InterfaceError>")[:-30])
        self.pms.be_busy("InterfaceError")
        self.activate()

        self.program.wait_for_empty_queue()
        self.assertEqual(self.interface_errors(), ["it's broken"] * 5)
        self.assertEqual(self.pms.received("InterfaceError")[-1].fields[:3],
                         [("LornHotel", "1"), ("StationID", "11"), ("TrivialName", "Orvan")])
        self.assertEqual(self.stored_errors(), ["it's broken"])
        # The answer with an error status, and the one that does not parse.
        self.assertRegex(self.program.read("logs/id1_debug.log"),
                         r"(?s)length: \d+\nHTTP/1.1 500 .*out of order\n\r\n.* length: \d+\nHTTP/1.1 200 .*"
                         r"<InterfaceError></SOAP\n\r\n$")

    def test_a_reply_whose_status_or_length_does_not_read_whole_is_refused_and_the_request_repeated(self):
        self.store_errors("it's broken")
        self.pms.answer_next_altered("InterfaceError", lambda head: head.replace(b" 200 OK", b" 4294967496 OK"))
        self.pms.answer_next_altered("InterfaceError", lambda head: re.sub(rb"(Content-Length: \d+)", rb"\1x", head))
        self.activate()

        self.program.wait_for_empty_queue()
        self.assertEqual(self.interface_errors(), ["it's broken"] * 3)
        self.assertEqual(self.stored_errors(), ["it's broken"])
        for what in "status", "Content-Length":
            self.assertEqual(self.program.count(f"vantor: refused a reply whose {what} does not read whole"), 1)

    def test_a_suppressed_error_is_stored_but_not_reported(self):
        self.program.configure({"Debug/SuppressErrMessage": 1})
        self.store_errors("private")
        self.activate()

        self.program.wait_for_empty_queue()
        self.assertEqual((self.stored_errors(), self.interface_errors()), (["private"], []))

    def test_an_error_of_an_unknown_hotel_is_stored_and_holds_up_no_other(self):
        for hotel in (0, 7, 1):
            self.program.store_message(kind=1, automate=5, client=hotel, command={"EM": hotel})
        self.activate()

        self.program.wait_for_empty_queue()
        self.assertEqual((self.stored_errors(), self.interface_errors()), (["0", "7", "1"], ["1"]))

    def test_messages_wait_while_the_pms_is_away(self):
        self.store_errors("first", "second", "third")
        self.pms.hold("InterfaceError")
        self.activate()
        self.pms.wait_for("InterfaceError")

        self.pms.go_away()
        self.program.wait_for_output("server id: 1 state: lost")
        self.pms.resume("InterfaceError")
        self.pms.come_back()

        self.program.wait_for_empty_queue()
        self.assertEqual(self.interface_errors(), ["first", "first", "second", "third"])

    def test_the_order_holds_across_a_kill(self):
        self.program.query('INSERT INTO "Interface.Clients" VALUES (2, 0), (3, 0), (4, 0)')
        self.store_errors("once")
        self.pms.hold("InhouseInquiry")
        self.pms.hold("InterfaceError")
        self.activate()
        for hotel in (3, 1, 4, 2):
            self.pms.call("NewDay", LornHotel=hotel, Date=self.pms.business_date)
        self.pms.wait_for("InhouseInquiry")
        self.pms.wait_for("InterfaceError")

        self.program.kill()
        self.pms.resume("InhouseInquiry")
        self.pms.resume("InterfaceError")
        self.activate()

        self.program.wait_for_empty_queue()
        self.assertEqual([request["LornHotel"] for request in self.pms.received("InhouseInquiry")],
                         ["3", "3", "1", "4", "2"])
        self.pms.wait_for("KIVLogin", LornHotel=2, InhouseCheckActive=1)
        self.assertEqual((self.interface_errors(), self.stored_errors()), (["once", "once"], ["once"]))

    def test_a_stop_does_not_wait_for_a_silent_pms_and_keeps_the_message(self):
        self.store_errors("unanswered")
        self.pms.hold("InterfaceError")
        self.activate()
        self.pms.wait_for("InterfaceError")

        self.program.stop()
        self.assertEqual(self.program.query("SELECT MessageID FROM Messages"), [(1,)])

    def test_the_host_of_a_silent_pms_is_probed_so_that_a_dead_one_cannot_hold_up_the_queue(self):
        self.store_errors("unanswered")
        self.pms.hold("InterfaceError")
        self.activate()
        self.pms.wait_for("InterfaceError")

        wait_until(lambda: any(timer.startswith(KEEP_ALIVE_TIMER)
                               for _, timer in self.program.connections(self.pms.port)), "a keep-alive timer")

    def test_restarts_under_traffic_lose_no_message_and_leak_no_thread_or_descriptor(self):
        texts = [str(number) for number in range(100)]
        self.store_errors(*texts)
        self.pms.drop_next_reply("InterfaceError", times=4)
        self.pms.add_guest(1, "101")
        # A forced restart of a minute ago holds the next off for two hours.
        just_now = datetime.datetime.now().strftime("%Y%m%d%H%M")
        self.program.configure({"System/StationPort": free_port(), "~/ForceVantorRestart": just_now})
        self.program.wait_divisor = 1000
        self.activate()
        done = threading.Event()

        def keep_calling():
            while not done.wait(0.02):
                with contextlib.suppress(OSError, http.client.HTTPException, Fault):  # it is restarting
                    self.pms.check_in(1, "101")
                    self.pms.synchronise()
                    self.pms.call("TriggerLogin")

        def force_restart():
            activations = self.program.count("interface activated")
            self.program.configure({"~/ForceVantorRestart": ""})
            self.pms.hold("KIVLogin")
            self.program.wait_for_output("interface activated", count=activations + 1)
            detections = self.program.count("dispatcher: server id: 1 detected")
            self.pms.resume("KIVLogin")
            self.program.wait_for_output("dispatcher: server id: 1 detected", count=detections + 1)

        with ThreadPoolExecutor() as pool:
            caller = pool.submit(keep_calling)
            try:
                self.pms.wait_for("InhouseInquiry")
                at_first = self.program.resources()
                for _ in range(8):
                    force_restart()
            finally:
                done.set()
        caller.result()

        wait_until(lambda: texts[-1] in self.interface_errors(), "the last message")
        self.assertEqual(list(dict.fromkeys(self.interface_errors())), texts)
        self.assertEqual(self.stored_errors(), texts)
        force_restart()
        wait_until(lambda: all(now <= then for now, then in zip(self.program.resources(), at_first)),
                   f"no more than {at_first}")
