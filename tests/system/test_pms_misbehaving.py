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
            ("info", f"The PMS answers 'PostCharge' (ref: 1) again, and the message is done, after {failures} failures.")])
        self.assertEqual(len((self.program.directory / f"{DEBUG_FILE}.old").read_bytes()), 10 << 20)
        self.assertLessEqual(len(self.program.read(DEBUG_FILE)), failures * 4300)
        self.assertEqual(self.program.read(DEBUG_FILE).count("(the first 4096 bytes)"), failures)

    def test_an_answer_that_trickles_is_given_up_by_its_deadline_and_asked_again(self):
        self.queue(GUEST, 11, RM="101", PG=1, WP="12,50")
        self.pms.trickle_next("PostCharge")
        self.post_all()

        self.assertEqual(self.program.count(f"{LOST}"), 1)
        self.program.wait_for_output("no usable answer to 'PostCharge' for ref: 1 (no whole answer within 300 s)")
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

    def test_a_posting_that_fails_for_ever_after_its_number_came_late_stays_reported(self):
        self.queue(GUEST, 11, RM="101", PG=1, WP="12,50")
        self.pms.answer_next("GetNewTAN", "down", status=500, times=3)
        self.pms.answer_next("PostCharge", "down", status=500, times=1000)
        self.activate()
        wait_until(lambda: len(self.interface_errors()) == 2, "a report for each request")
        self.pms.wait_for("PostCharge", count=5)

        for report, function in zip(self.interface_errors(), ("GetNewTAN", "PostCharge")):
            self.assertTrue(report.startswith(f"The PMS gives no usable answer to '{function}' (ref: 1): status 500."))
        # The list does not say that it is over while the posting waits.
        self.assertEqual([level for level, _ in self.program.errors()], ["KivError", "KivError"])
        self.program.wait_for_output("answered again after 3 failures in a row")

        self.pms.behave()
        self.program.wait_for_empty_queue()
        failures = 3 + len(self.pms.received("PostCharge")) - 1
        self.assertEqual(len(self.interface_errors()), 2)
        # The row is written as the automate ends the message, just after its booking has left the queue.
        wait_until(lambda: len(self.program.errors()) == 3, "the row that says it is over")
        self.assertEqual(self.program.errors()[-1], (
            "info", f"The PMS answers 'GetNewTAN', 'PostCharge' (ref: 1) again, and the message is done, after "
                    f"{failures} failures."))
        self.assertEqual(len(self.pms.bookings), 1)

    def test_a_stop_or_a_kill_while_a_reservation_is_asked_for_makes_no_second_one(self):
        self.program.configure({"Features/PasserBy": 1})
        for end in (self.program.stop, self.program.kill):
            with self.subTest(end.__name__):
                created = len(self.pms.received("kiv_PostingReservation_Create"))
                self.queue(POS, PF=77, PG=1, WP="4")
                self.pms.hold("kiv_PostingReservation_Create")
                self.activate()
                self.pms.wait_for("kiv_PostingReservation_Create", count=created + 1)
                end()
                self.pms.resume("kiv_PostingReservation_Create")
                self.post_all()
                self.program.stop()

                self.assertEqual(len(self.pms.received("kiv_PostingReservation_Create")), created + 1)
        self.assertEqual(self.booked("ResNo", "Amount"), [(str(PASSER_BY), "4")] * 2)
        reports = self.interface_errors()
        self.assertEqual(len(reports), 2)
        for report in reports:
            self.assertIn("for the profile 77 (", report)
            self.assertIn("is booked on a passer-by bill instead", report)

    def test_a_reservation_that_the_pms_cannot_make_for_a_while_is_asked_for_again_and_used(self):
        self.program.configure({"Features/PasserBy": 1})
        self.queue(POS, PF=77, PG=1, WP="4")
        self.pms.answer_next("kiv_PostingReservation_Create", "maintenance", status=503, times=2)
        self.post_all()

        self.assertEqual(len(self.pms.received("kiv_PostingReservation_Create")), 3)
        self.assertEqual(self.booked("ResNo", "Amount"), [("900001", "4")])
        self.assertEqual(self.interface_errors(), [])

    def test_a_reservation_that_the_pms_said_it_did_not_make_is_asked_for_again_after_a_kill(self):
        self.program.wait_divisor = 1  # so that the kill comes within the pause after the busy answer
        self.program.configure({"Features/PasserBy": 1})
        self.queue(POS, PF=77, PG=1, WP="4")
        self.pms.be_busy("kiv_PostingReservation_Create")
        self.activate()
        self.program.wait_for_output("no usable answer to 'kiv_PostingReservation_Create' for ref: 1 (busy, fault code "
                                     "99990), failure 1 in a row")
        self.program.kill()
        self.post_all()

        self.assertEqual(len(self.pms.received("kiv_PostingReservation_Create")), 2)
        self.assertEqual(self.booked("ResNo", "Amount"), [("900001", "4")])
        self.assertEqual(self.interface_errors(), [])

    def test_an_interim_answer_is_passed_over(self):
        self.queue(GUEST, 11, RM="101", PG=1, WP="12,50")
        self.queue(GUEST, 11, RM="101", PG=1, WP="3")
        self.pms.answer_next_altered("PostCharge", lambda head: b"HTTP/1.1 100 Continue\r\n\r\n" + head)
        self.post_all()

        self.assertEqual(self.booked("Amount"), [("12,50",), ("3",)])
        self.assertEqual((len(self.tans()), self.interface_errors()), (2, []))

    def test_an_answer_without_a_body_on_a_connection_kept_open_is_not_waited_for(self):
        self.pms.keep_alive = True
        self.queue(GUEST, 11, RM="101", PG=1, WP="12,50")
        self.pms.answer_next_raw("PostCharge", b"HTTP/1.1 204 No Content\r\nConnection: keep-alive\r\n\r\n")
        self.post_all()

        self.assertEqual(self.program.count(LOST), 0)
        self.program.wait_for_output("(status 204), failure 1 in a row, asked again in 1000 ms")
        self.assertEqual(len(self.pms.bookings), 1)
