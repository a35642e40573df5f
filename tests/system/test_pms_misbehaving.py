"""A PMS that speaks HTTP in all its forms, or misbehaves as a peer may, gets each posting booked once and is told."""
from peers.pms import PASSER_BY
from system.harness import wait_until
from system.posting_harness import GUEST, POS, SIMPLE, PostingTest

DEBUG_FILE = "logs/id1_debug.log"
LOST = "vantor: connection lost over socket"


class MisbehavingPms(PostingTest):
    def tans(self):
        return [request["TAN"] for request in self.pms.received("PostCharge")]

    def test_a_pms_that_keeps_its_connections_open_has_each_closed_once_its_answer_is_whole(self):
        self.pms.keep_alive = True
        for amount in range(1, 61):
            self.queue(POS, PG=1, WP=str(amount))
        self.post_all()

        self.assertEqual(len(self.pms.bookings), 60)
        self.assertEqual(len(set(self.tans())), 60)
        # Some 180 requests went out, one connection each.
        self.assertLessEqual(self.pms.most_connections, 4)
        wait_until(lambda: len(self.program.connections(self.pms.port)) == 0, "no connection left to the PMS")

    def test_a_connection_that_outlives_its_request_is_closed(self):
        self.queue(SIMPLE, 11, WP="5")
        self.pms.keep_alive = True
        self.pms.hold("PostCharge")
        self.activate()
        self.pms.wait_for("PostCharge")
        self.assertIn("on its way to the PMS already", self.console().run("kill ref 1"))

        wait_until(lambda: len(self.program.connections(self.pms.port)) == 0, "no connection left to the PMS")
        self.pms.resume("PostCharge")

    def test_chunked_answers_and_chunked_calls_are_read(self):
        self.pms.chunked = True
        self.queue(GUEST, 22, RM="202", PG=1, WP="12,50")
        self.queue(GUEST, RM="101", PG=1, WP="3")
        self.post_all()

        self.assertEqual(self.booked("ResNo", "Amount"), [("22", "12,50"), ("11", "3")])
        self.assertEqual(len(self.tans()), 2)
        self.assertEqual(self.posted_items(), [("202", 22, "12,50", 1), ("101", 11, "3", 1)])
        self.pms.check_in(33, "303")
        self.assertIn((33, "303"), self.program.query("SELECT ResNo, RoomName FROM Guests WHERE CheckOut=0"))

    def test_an_answer_without_a_length_ends_where_its_connection_does(self):
        self.queue(GUEST, 11, RM="101", PG=1, WP="12,50")
        self.pms.answer_late_without_length("PostCharge")
        self.post_all()

        self.assertEqual(self.posted_items(), [("101", 11, "12,50", 1)])
        self.assertEqual((len(self.tans()), self.interface_errors()), (1, []))

    def test_a_pms_that_fails_with_large_answers_is_asked_ever_more_slowly_and_reported_once(self):
        # A debug file at its bound moves aside, and what follows keeps only the head of each answer.
        self.program.write(DEBUG_FILE, b"x" * (10 << 20))
        self.queue(GUEST, 11, RM="101", PG=1, WP="12,50")
        self.queue(GUEST, 11, RM="101", PG=1, WP="3")  # waits behind it
        self.pms.answer_next("PostCharge", "<error>" + "x" * (4 << 20) + "</error>", status=500, times=1000)
        self.activate()
        self.pms.wait_for("InterfaceError")
        self.pms.wait_for("PostCharge", count=8)
        self.pms.behave()
        self.program.wait_for_empty_queue()

        tans = self.tans()
        self.assertEqual(set(tans[:-1]), {tans[0]})
        self.assertEqual(self.booked("Amount"), [("12,50",), ("3",)])
        (report,) = self.interface_errors()
        self.assertTrue(report.startswith("The PMS gives no usable answer to 'PostCharge' (ref: 1): status 500."))
        for pause in (1000, 2000, 4000, 8000):
            self.assertEqual(self.program.count(f"in a row, asked again in {pause} ms"), 1)
        self.program.wait_for_output("answered again after")

        failures = len(tans) - 2
        # The error list, where the report stays, says too that it is over.
        self.assertEqual(self.program.errors(), [
            ("KivError", report),
            ("info", f"The PMS answers 'PostCharge' (ref: 1) again, after {failures} failures in a row.")])
        self.assertEqual(len((self.program.directory / f"{DEBUG_FILE}.old").read_bytes()), 10 << 20)
        self.assertLessEqual(len(self.program.read(DEBUG_FILE)), failures * 4300)
        self.assertEqual(self.program.read(DEBUG_FILE).count("(the first 4096 bytes)"), failures)

    def test_an_answer_that_trickles_is_given_up_by_its_deadline_and_asked_again(self):
        self.queue(GUEST, 11, RM="101", PG=1, WP="12,50")
        self.pms.trickle_next("PostCharge")
        self.post_all()

        self.assertEqual(self.program.count(f"{LOST}"), 1)
        self.program.wait_for_output("no whole answer within 300 s")
        tans = self.tans()
        self.assertEqual((len(tans), len(set(tans))), (2, 1))
        self.assertEqual(self.posted_items(), [("101", 11, "12,50", 1)])

    def test_a_lost_answer_asks_its_question_again_and_not_the_dialogue(self):
        self.queue(GUEST, 11, RM="101", PG=1, WP="12,50")
        self.pms.drop_next_reply("PostCharge")
        self.post_all()

        self.assertEqual(len(self.pms.received("ValidResNo")), 1)
        self.assertEqual(len(set(self.tans())), 1)
        self.assertEqual(len(self.pms.bookings), 1)

    def test_a_lost_answer_to_a_reservation_for_a_debitor_makes_no_second_one(self):
        self.program.configure({"Features/PasserBy": 1})
        self.queue(POS, PF=77, PG=1, WP="4")
        self.pms.drop_next_reply("kiv_PostingReservation_Create")
        self.post_all()

        self.assertEqual(len(self.pms.received("kiv_PostingReservation_Create")), 1)
        self.assertEqual(self.booked("ResNo", "Amount"), [(str(PASSER_BY), "4")])
        (report,) = self.interface_errors()
        self.assertTrue(report.startswith("The PMS gave no usable answer to the creation of a reservation for the "
                                          "profile 77 (the connection ended before the answer was whole), so a POS "
                                          "posting (ref: 1) is booked on a passer-by bill instead."))
