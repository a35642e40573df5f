"""Whatever goes wrong, a posting reaches the PMS under one transaction number or is reported as failed."""
import collections
import itertools

from peers.pms import Fault, element, envelope
from system.harness import wait_until
from system.posting_harness import GUEST, POS, SIMPLE, WAITING, PostingTest

NOT_STORED = "could not be stored, trying again later"
KEEP_ALIVE_TIMER = "02:"
CONNECTING = "02"  # SYN_SENT


class PostingSafety(PostingTest):
    def tans_by_amount(self):
        tans = collections.defaultdict(set)
        for request in self.pms.received("PostCharge"):
            tans[request["Amount"]].add(request["TAN"])
        return tans

    def test_a_lost_reply_and_a_kill_leave_the_number_unchanged(self):
        self.queue(GUEST, 11, RM="101", PG=1, WP="12,50")
        self.pms.drop_next_reply("PostCharge")
        self.pms.before_next("PostCharge", self.program.kill)
        self.program.launch("-c")
        self.program.wait_for_exit()
        self.post_all()

        self.assertEqual([request["TAN"] for request in self.pms.received("PostCharge")], ["1002"] * 3)
        self.assertEqual(len(self.pms.received("GetNewTAN")), 2)
        self.assertEqual(self.posted_items(), [("101", 11, "12,50", 1)])

    def test_a_waiting_request_is_probed_because_a_pms_that_loses_power_closes_nothing(self):
        self.queue(POS, PG=1, WP="1")
        self.pms.hold("PostCharge")
        self.activate()
        self.pms.wait_for("PostCharge")

        wait_until(lambda: any(timer.startswith(KEEP_ALIVE_TIMER)
                               for _, timer in self.program.connections(self.pms.port)), "a keep-alive timer")
        self.pms.resume("PostCharge")

    def test_a_failure_is_reported_although_the_list_of_hotels_cannot_be_read(self):
        self.queue(GUEST, 99, RM="999", PG=1, WP="1")
        self.pms.before_next("RoomOccupation",
                             lambda: self.program.query('ALTER TABLE "Interface.Clients" RENAME TO Unreadable'))
        self.post_all()
        self.assertEqual(len(self.interface_errors()), 1)

    def test_a_failure_that_is_kept_from_the_pms_waits_until_it_can_be_stored(self):
        self.program.configure({"Debug/SuppressErrMessage": 1})
        self.queue(GUEST, 99, RM="999", PG=1, WP="1")
        self.forbid('INSERT ON "Interface.Error"')
        self.activate()
        self.program.wait_for_output("the error could not be stored", count=2)
        self.allow()
        self.program.wait_for_empty_queue()
        self.assertEqual([level for level, _ in self.program.errors()], ["KivError"])

    def test_kills_all_along_the_way_neither_lose_nor_double_anything(self):
        for line in range(8):
            self.queue(GUEST, 11, RM="101", PR=1 + line // 4, PG=1, WP=f"1,0{line}")
            self.queue(POS, PR=3 + line // 4, PG=1, WP=f"2,0{line}")

        def asked():
            return sum(len(self.pms.received(function)) for function in ("GetNewTAN", "ValidResNo", "PostCharge"))

        lives = itertools.cycle([2, 5, 3, 8])  # in requests
        while len(self.pms.bookings) < 16:
            last = asked() + next(lives)
            self.program.launch("-c")
            self.pms.wait_until(lambda: asked() >= last or len(self.pms.bookings) >= 16)
            self.program.kill()
        self.post_all()

        self.assertEqual([len(tans) for tans in self.tans_by_amount().values()], [1] * 16)
        self.assertEqual([item[2] for item in self.posted_items()], [f"1,0{line}" for line in range(8)])
        groups = collections.Counter(receipt for receipt, in self.booked("Receipt"))
        self.assertEqual(list(groups.values()), [4] * 4)
        self.assertEqual({request["Receipt"] for request in self.pms.received("SummarizeToPackage")}, set(groups))
        self.assertEqual(self.interface_errors(), [])

    def test_a_pms_that_falls_silent_halfway_through_an_answer_is_taken_for_lost_and_asked_again(self):
        self.queue(GUEST, 11, RM="101", PG=1, WP="12,50")
        self.queue(GUEST, 11, RM="101", PG=1, WP="3")  # waits behind it
        self.pms.answer_half_next("PostCharge")
        self.post_all()

        self.assertEqual(self.program.count("vantor: connection lost over socket"), 1)
        self.assertEqual(len(self.pms.received("PostCharge")), 3)
        self.assertEqual([len(tans) for tans in self.tans_by_amount().values()], [1, 1])
        self.assertEqual([item[2] for item in self.posted_items()], ["12,50", "3"])
        self.assertEqual(len(self.pms.bookings), 2)

    def test_a_deactivation_does_not_wait_for_a_silent_pms_and_keeps_the_posting(self):
        self.queue(GUEST, 11, RM="101", PG=1, WP="12,50")
        self.pms.hold("PostCharge")
        self.activate()
        self.pms.wait_for("PostCharge")
        console = self.console()
        console.run("stop kiv")
        self.program.wait_for_output("interface deactivated")
        self.pms.resume("PostCharge")
        self.assertEqual((len(self.pending(GUEST)), self.posted_items()), (1, []))

        console.run("start kiv")
        self.program.wait_for_empty_queue()
        self.assertEqual([request["TAN"] for request in self.pms.received("PostCharge")], ["1002"] * 2)
        self.assertEqual(len(self.posted_items()), 1)

    def test_a_posting_waits_until_the_pms_gives_a_number(self):
        self.queue(SIMPLE, 11, WP="5")
        self.pms.refuse_next("GetNewTAN", 17)
        self.pms.refuse_next("GetNewTAN", "SOAP-ENV:Server")
        for reply in element("GetNewTAN"), element("GetNewTAN", TAN=0), element("Other", TAN=7):
            self.pms.answer_next("GetNewTAN", envelope(reply))
        self.pms.answer_next("GetNewTAN", envelope(element("GetNewTAN", TAN=4000000000)))
        self.pms.be_busy("PostCharge")
        self.post_all()

        self.assertEqual(self.program.count(WAITING), 5)
        self.assertEqual(self.tans_by_amount(), {"5": {"4000000000"}})
        self.assertEqual(len(self.pms.bookings), 1)
        answers = [report.split("it answers with errorcode: ")[1].split(". The posting")[0]
                   for report in self.interface_errors()]
        self.assertEqual(answers, ["17 - refused", "0 - unexpected reply <faultcode>SOAP-ENV:Server</faultcode>",
                                   "0 - unexpected reply <GetNewTAN/>", "0 - unexpected reply <Other><TAN>7</TAN></Other>"])

    def test_a_number_that_is_not_read_whole_is_no_number_and_never_an_earlier_one(self):
        self.queue(SIMPLE, 11, WP="5")
        self.queue(SIMPLE, 11, WP="7")
        self.pms.before_next("GetNewTAN", lambda: None)  # 1001 for the first
        # Read as they stand, each of these is 1001 again, and the PMS would take the second for the first.
        for tan in 4294968297, -4294966295, "1001abc", "":
            self.pms.answer_next("GetNewTAN", envelope(element("GetNewTAN", TAN=tan)))
        self.post_all()

        self.assertEqual(self.tans_by_amount(), {"5": {"1001"}, "7": {"1002"}})
        self.assertEqual(len(self.pms.bookings), 2)
        self.assertEqual(self.program.count(WAITING), 4)
        report, = self.interface_errors()
        self.assertIn("it answers with errorcode: 0 - unexpected reply <GetNewTAN><TAN>4294968297</TAN></GetNewTAN>",
                      report)

    def test_a_pms_that_gives_no_number_for_minutes_is_reported_once_and_books_each_posting_once_after(self):
        self.queue(GUEST, 11, RM="101", PG=1, WP="12,50")
        self.queue(GUEST, 11, RM="101", PG=1, WP="3")  # waits behind it
        issue = self.pms.handlers["GetNewTAN"]

        def refuse(_):
            raise Fault(2001, "no numbers today")

        self.pms.handlers["GetNewTAN"] = refuse
        self.activate()
        self.wait_for_retries(8)  # four minutes of the program's time
        self.assertEqual(len(self.pending(GUEST)), 2)
        report = ("The PMS gives no transaction number for a POS guest posting (ref: 1), it answers with errorcode: "
                  "2001 - no numbers today. The posting is asked for again every 30 seconds, and ALL further postings "
                  "of its queue wait until it is booked. RM=101;PG=1;WP=12,50")
        self.assertEqual(self.interface_errors(), [report])
        self.assertEqual(self.program.errors(), [("KivError", report)])

        self.pms.handlers["GetNewTAN"] = issue
        self.program.wait_for_empty_queue()
        self.assertEqual(sorted(self.tans_by_amount().items()), [("12,50", {"1002"}), ("3", {"1004"})])
        self.assertEqual(len(self.pms.bookings), 2)
        self.assertEqual(self.interface_errors(), [report])

    def test_postings_stuck_in_connects_to_a_host_that_takes_none_are_booked_once_through_an_import_and_a_restart(self):
        self.program.configure({"LoadBalancer/Enabled": 1, "LoadBalancer/PosPostings": 1})
        for queue in 1, 2, 3:
            self.queue(POS, queue=queue, OL=queue, PG=1, WP=queue)
        self.pms.before_next("GetNewTAN", self.pms.stop_accepting)
        self.activate()
        wait_until(lambda: any(state == CONNECTING for state, _ in self.program.connections(self.pms.port)),
                   "a connect that hangs")
        (self.program.directory / "import").mkdir(exist_ok=True)
        (self.program.directory / "import" / "1.import").write_text("UPDATE Messages SET Flags=Flags;\r")
        console = self.console()
        console.run("cd /sql", "import")
        self.assertTrue(self.program.count("is still ending, its message ref: "))
        console.run("restart kiv")
        self.pms.come_back()

        self.program.wait_for_empty_queue()
        self.assertEqual(sorted(booking.request["Amount"] for booking in self.pms.bookings), ["1", "2", "3"])
        self.assertEqual([len(tans) for tans in self.tans_by_amount().values()], [1] * 3)

    def test_a_killed_posting_whose_request_is_out_is_named_and_sent_no_more(self):
        self.queue(SIMPLE, 11, WP="5")
        self.queue(SIMPLE, 11, WP="6")  # waits behind it
        self.pms.hold("PostCharge")
        self.activate()
        self.pms.wait_for("PostCharge")
        self.assertIn("on its way to the PMS already", self.console().run("kill ref 1"))
        self.pms.resume("PostCharge")

        self.program.wait_for_empty_queue()
        self.assertEqual([request["Amount"] for request in self.pms.received("PostCharge")], ["5", "6"])

    def test_a_killed_posting_whose_automate_is_still_ending_is_sent_no_more(self):
        self.queue(SIMPLE, 11, WP="5")
        self.queue(SIMPLE, 11, WP="6")
        self.pms.before_next("ValidResNo", self.pms.stop_accepting)
        self.activate()
        wait_until(lambda: any(state == CONNECTING for state, _ in self.program.connections(self.pms.port)),
                   "a connect that hangs")
        (self.program.directory / "import").mkdir(exist_ok=True)
        (self.program.directory / "import" / "1.import").write_text("UPDATE Messages SET Flags=Flags;\r")
        console = self.console()
        console.run("cd /sql", "import")
        self.assertTrue(self.program.count("is still ending, its message ref: 1"))
        self.assertEqual(console.run("kill ref 1"), "")
        self.pms.come_back()

        self.program.wait_for_empty_queue()
        self.assertEqual([request["Amount"] for request in self.pms.received("PostCharge")], ["6"])

    def test_nothing_is_posted_until_its_number_is_stored(self):
        self.queue(SIMPLE, 11, WP="5")
        self.forbid("UPDATE ON Messages")
        self.activate()
        self.program.wait_for_output(NOT_STORED, 3)
        self.assertEqual(self.pms.received("PostCharge"), [])

        self.allow()
        self.program.wait_for_empty_queue()
        self.assertEqual(self.booked("TAN"), [("1001",)])

    def test_the_end_of_a_booked_posting_is_stored_whole_or_not_at_all(self):
        self.queue(GUEST, 11, RM="101", PR=1, PG=1, WP="5")
        self.forbid("DELETE ON Messages WHEN OLD.MessageID=23")
        self.activate()
        self.program.wait_for_output(NOT_STORED, 2)
        self.assertEqual((self.posted_items(), self.pms.received("SummarizeToPackage")), ([], []))
        alerts = lambda: [text for _, text in self.program.errors() if NOT_STORED in text]
        wait_until(alerts, "the alert")
        self.assertEqual(len(alerts()), 1, "one alert for the posting, however often it is tried")

        self.pms.remove_guest(11)  # asking again would now report a booked posting as failed
        self.allow()
        self.program.wait_for_empty_queue()
        self.assertEqual(len(self.posted_items()), 1)
        self.assertEqual([len(self.pms.received(function))
                          for function in ("PostCharge", "SummarizeToPackage", "InterfaceError")], [1, 1, 0])

    def test_a_failed_posting_stays_until_its_report_is_stored(self):
        self.queue(GUEST, RM="999", PG=1, WP="5")
        self.forbid("INSERT ON Messages WHEN NEW.MessageID=1")
        self.activate()
        self.program.wait_for_output(NOT_STORED, 2)
        self.assertEqual(len(self.pending(GUEST)), 1)

        self.allow()
        self.program.wait_for_empty_queue()
        report = "POS guest posting failed finally because no reservation was found to charge it. RM=999;PG=1;WP=5"
        self.assertEqual((self.interface_errors(), self.failure_log(1)), ([report], [report]))

    def test_a_broken_record_of_posted_items_holds_nothing_up(self):
        self.queue(SIMPLE, 11, RM="101", WP="5")
        self.forbid("INSERT ON PostedItems")
        self.post_all()
        self.assertEqual(len(self.pms.received("PostCharge")), 1)
        self.assertEqual(self.program.count("could not be entered into 'PostedItems'"), 1)

    def test_every_bad_answer_is_reported_once_and_the_next_posting_goes_out(self):
        failed = "Posting failed finally (resno: {})with errorcode: {}".format
        unknown = ("POS guest posting with an unknown outcome (resno: {}): the PMS answered with no error code but with "
                   "the unexpected reply {}. Please check in the PMS whether it was booked before booking it again. {}").format
        cases = [  # the message's reservation, what the PMS does, the report
            (11, lambda: self.pms.refuse_next("ValidResNo", 17), failed(0, "17 - refused. RM=101;WP=1")),
            (0, lambda: self.pms.refuse_next("RoomOccupation", 18), failed(0, "18 - refused. RM=101;WP=2")),
            (11, lambda: self.pms.refuse_next("PostCharge", "SOAP-ENV:Server"),
             unknown(11, "<faultcode>SOAP-ENV:Server</faultcode>", "RM=101;WP=3")),
            (11, lambda: self.pms.answer_next("PostCharge", envelope(element("xml_error"))),
             unknown(11, "<xml_error/>", "RM=101;WP=4")),
            (11, lambda: self.pms.refuse_next("PostCharge", 2000, times=2), failed(11, "2000 - refused. RM=101;WP=5")),
            (11, lambda: self.pms.refuse_next("PostCharge", 1234, "no way"), failed(11, "1234 - no way. RM=101;WP=6")),
            (11, lambda: self.pms.refuse_next("PostCharge", 2004), failed(11, "2004 - refused. RM=101;WP=7")),
            (11, lambda: self.pms.refuse_next("PostCharge", 3000000000, "far off"), failed(11, "3000000000 - far off. RM=101;WP=8")),
        ]
        for amount, (resno, misbehave, _) in enumerate(cases, 1):
            self.queue(GUEST, resno, RM="101", WP=amount)
            misbehave()
        self.program.store_message(*GUEST, "<Flags><WP>9", resno=11, automate_class=0)
        self.queue(GUEST, 11, RM="101", WP="99")
        self.pms.refuse_next("PostCharge", 2000)  # each message has its own second try
        self.post_all()

        reports = [report for *_, report in cases]
        reports.append("POS guest posting failed finally because its command cannot be read. <Flags><WP>9")
        self.assertEqual(self.interface_errors(), reports)
        self.assertEqual(self.failure_log(len(reports)), reports)
        self.assertEqual(self.booked("Amount"), [("99",)])

    def test_an_outlet_that_does_not_read_whole_books_nothing_under_another(self):
        outlets = ["-5", "4294967297", "12abc"]
        for outlet in outlets:
            self.queue(SIMPLE, 11, OL=outlet, WP="5")
        self.queue(SIMPLE, 11, OL="4294967291", WP="6")
        self.post_all()

        self.assertEqual(self.booked("ExtRegister", "Amount"), [("4294967291", "6")])
        reports = [f"Simple posting failed finally because its outlet '{outlet}' cannot be read as a whole. "
                   f"OL={outlet};WP=5" for outlet in outlets]
        self.assertEqual(self.interface_errors(), reports)
        self.assertEqual(self.failure_log(len(reports)), reports)

    def test_the_balancer_posts_queues_side_by_side_and_each_in_order(self):
        self.program.configure({"LoadBalancer/Enabled": 1, "PosPosting/TemplateNonTransferPackageText": ""})
        for line in range(200):
            self.queue(POS, queue=1 + line % 8, OL=1 + line % 8, PR=1 + line % 8, PG=1, WP=1 + line)
        self.pms.hold("PostCharge")
        self.activate()
        self.pms.wait_for("PostCharge", count=8)
        self.pms.resume("PostCharge")
        self.program.wait_for_empty_queue()

        for queue in range(1, 9):
            requests = self.pms.received("PostCharge", ExtRegister=queue)
            self.assertEqual([int(request["Amount"]) for request in requests], list(range(queue, 201, 8)))
            self.assertEqual(len({request["Receipt"] for request in requests}), 1)
        self.assertEqual(len(self.pms.bookings), 200)
        self.assertEqual(sum(self.program.count(f"automate: 33.{n} load on demand") for n in range(1, 12)), 8)
