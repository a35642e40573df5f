"""The connector's word is checked against what the program sees before a file is booked or dropped."""
import time

from peers.connector import BAD_HANDLE, CLOSE, DELETE, DENIED, IN_USE, LIST, MOVE, OPEN, READ
from peers.connector_devices import MODIFIED
from peers.till import document, root
from system.exchange_harness import MARKER, PICK_UP, ExchangeTest, sale
from system.harness import wait_until

SET_ASIDE = (r"^The postings file of device 'device 1' is set aside as 'c:/tmp/postings\.refused\.\d{8}_\d{6}_\d+\.pms' "
             r"and not booked: its bytes \(\d+ bytes, CRC-32 0x[0-9A-F]+\) are those of a file booked before\. If the "
             r"till did send the same receipts twice, book them by hand\.$")


class TheConnectorsWord(ExchangeTest):
    def bookings(self):
        return sorted(booking.amount for booking in self.pms.bookings)

    def assert_no_remote_file_deleted_unbooked(self, sold):
        """Each delete came after the receipts of its file were stored: every sale is booked or still at the
        connector."""
        self.program.wait_for_empty_queue()
        kept = b"".join(self.connector.read(path.name) or b"" for path in self.connector.directory.iterdir()
                        if path.name.lower().startswith("postings"))
        for amount in sold:
            self.assertTrue(amount in self.bookings() or f"<IN>{amount}</IN>".encode() in kept, amount)

    def test_a_delete_answered_ok_but_not_done_once_and_always(self):
        self.be_patient()
        self.start()
        self.connector.pretend_next(DELETE, ref=PICK_UP)
        self.till.deliver(sale(1))
        self.pms.wait_for_bookings(1)
        self.till.deliver(sale(2))
        self.assert_booked(1, 2)

        self.connector.pretend_next(DELETE, times=1000, ref=PICK_UP)
        for amount in 3, 4, 5:
            self.till.deliver(sale(amount))
            self.pms.wait_for_bookings(amount)
        self.program.wait_for_empty_queue()
        self.assertEqual(self.bookings(), [1, 2, 3, 4, 5])
        # A rename replaces only a file whose receipts are stored, as a delete's reply that names it confirms, and only
        # while no listing has shown it gone.
        self.assertEqual([move.get("override") for move in self.commands(MOVE)], [None, "1", None, "1", "1"])
        self.assertEqual(self.program.setting(MARKER), "1")
        # Three files in a row that stayed are told once; the one of the first part was not in a row.
        [raised] = wait_until(self.interface_errors, "the interface error")
        self.assertEqual(raised, "The connector of device 'device 1' answers the delete of 'c:/tmp/postings.pms' with "
                                 "OK, but the file stays. Nothing is booked twice; please find out what holds the file "
                                 "on the connector's computer.")

        self.connector.behave()
        self.till.deliver(sale(6))
        self.pms.wait_for_bookings(6)
        over = ("info", "The connector of device 'device 1' deletes 'c:/tmp/postings.pms' again.")
        wait_until(lambda: over in self.program.errors(), "the row that says it is over")
        self.assertEqual((self.bookings(), len(self.interface_errors())), ([1, 2, 3, 4, 5, 6], 1))

    def test_a_delete_answered_without_the_files_name_confirms_nothing(self):
        self.start()
        # Carried out: the file goes, but nothing lets the next rename overwrite what is there.
        self.connector.answer_without_next(DELETE, ["file"], ref=PICK_UP)
        self.till.deliver(sale(1))
        self.assert_booked(1)
        self.assertIsNone(self.program.setting(MARKER))

        # Never carried out: the file stays and is fetched again, as the one booked last, until the connector deletes
        # it; the next file waits meanwhile, which is told once.
        self.connector.answer_without_next(DELETE, ["file"], pretend=True, times=1000, ref=PICK_UP)
        self.till.deliver(sale(2))
        self.pms.wait_for_bookings(2)
        self.till.deliver(sale(3))
        [raised] = wait_until(self.interface_errors, "the interface error")
        self.assertEqual(raised, "The postings file of device 'device 1' cannot be fetched, the connector answers the "
                                 "delete of postings.pms without naming the file. Its receipts are not booked until it "
                                 "is.")
        self.connector.behave()
        self.assert_booked(1, 2, 3)
        self.assertEqual(len(self.interface_errors()), 1)
        self.assertEqual({move.get("override") for move in self.commands(MOVE)}, {None})

    def test_an_empty_file_that_no_delete_removes_is_not_fetched_again_without_end(self):
        self.start()
        self.connector.answer_without_next(DELETE, ["file"], pretend=True, times=1000, ref=PICK_UP)
        self.till.deliver_bytes(b"")
        [raised] = wait_until(self.interface_errors, "the interface error")
        self.assertIn("the connector answers the delete of postings.pms without naming the file", raised)
        self.connector.behave()
        self.till.deliver(sale(1))
        self.assert_booked(1)
        self.assertEqual(len(self.interface_errors()), 1)

    def test_deletes_that_fail_file_after_file_are_told_once_and_apart_from_those_not_done(self):
        self.start()
        self.connector.fail_next(DELETE, DENIED, times=1000, ref=PICK_UP)
        for amount in 1, 2, 3:
            self.till.deliver(sale(amount))
            self.pms.wait_for_bookings(amount)
        [raised] = wait_until(self.interface_errors, "the interface error")
        self.assertEqual(raised, "The connector of device 'device 1' cannot delete 'c:/tmp/postings.pms' (error 5), "
                                 "file after file. Nothing is booked twice; please find out what keeps the connector "
                                 "from deleting it on its computer.")
        wait_until(lambda: ("KivError", raised) in self.program.errors(), "the row in the error list")

        self.connector.behave()
        self.till.deliver(sale(4))
        self.assert_booked(1, 2, 3, 4)
        over = ("info", "The connector of device 'device 1' deletes 'c:/tmp/postings.pms' again.")
        wait_until(lambda: over in self.program.errors(), "the row that says it is over")
        self.assertEqual(len(self.interface_errors()), 1)

    def test_a_notification_while_the_listing_after_a_delete_is_on_its_way_is_not_lost(self):
        delivered = []

        def next_file():
            # The listing was taken before the file came, and its reply follows the word of it.
            self.connector.put("POSTINGS.DAT", document(root(sale(2))))
            self.connector.device().monitor = None  # so this is the only word of it
            self.connector.device().notify({"POSTINGS.DAT": MODIFIED})
            delivered.append(2)

        self.start()
        self.connector.after_next(DELETE, lambda: self.connector.after_next(LIST, next_file, ref=PICK_UP),
                                  ref=PICK_UP)
        self.till.deliver(sale(1))
        wait_until(lambda: delivered, "the next file")
        self.assert_booked(1, 2)

    def test_a_failed_fetch_is_tried_again_after_a_pause_that_grows(self):
        opened = []
        self.start()
        self.connector.after_next(OPEN, lambda: opened.append(time.monotonic()), times=5, ref=PICK_UP)
        self.connector.corrupt_next_transfer(times=4)
        self.till.deliver(sale(1))
        self.assert_booked(1)
        pauses = [later - earlier for earlier, later in zip(opened, opened[1:])]
        self.assertEqual(len(pauses), 4)
        for pause, least in zip(pauses, (0.1, 0.2, 0.4, 0.8)):
            self.assertGreaterEqual(pause, least)
        self.assertEqual(self.interface_errors(), [])

    def test_an_older_copy_replayed_is_fetched_again(self):
        self.connector.replay_back = 2  # each file's first read hears that of the file two back first
        self.start()
        for amount in range(1, 6):
            self.till.deliver(sale(amount))
            self.pms.wait_for_bookings(amount)
        self.assert_booked(1, 2, 3, 4, 5)
        self.assertGreaterEqual(self.program.count("file transfer refused, its bytes are those of a file fetched before")
                                + self.program.count("file transfer aborted, "), 3)
        self.assertEqual(self.interface_errors(), [])

    def test_every_read_answered_with_the_same_bytes_books_the_first_file_only_and_keeps_the_others(self):
        self.connector.same_reads = True
        self.start()
        files = [self.till.deliver(sale(amount)) for amount in (1, 2, 3)]
        self.assertEqual(self.set_aside(2), files[1:])
        self.assert_booked(1)
        [raised] = self.interface_errors()
        self.assertRegex(raised, SET_ASIDE)

    def test_a_replay_across_a_restart_books_nothing_twice(self):
        # Each file's first read is answered as that of the file before it was. The first file fetched after the
        # restart is read so as the one booked before it, which only the ledger knows of.
        self.connector.replay_back = 1
        self.connector.replay_instead = True
        self.start()
        self.till.deliver(sale(1))
        self.assert_booked(1)
        self.program.stop()
        self.start()
        for amount in 2, 3:
            self.till.deliver(sale(amount))
            self.pms.wait_for_bookings(amount)
        self.assert_booked(1, 2, 3)
        self.assertEqual(self.program.count("file transfer refused, its bytes are those of a file fetched before"), 2)
        self.assertEqual(self.interface_errors(), [])

    def test_an_open_answered_with_another_files_number_loses_nothing(self):
        def answer_with_another_files_number():
            device = self.connector.device()
            other = self.connector.directory / "other.txt"
            other.write_bytes(b"the tills' price list")
            opened = open(other, "rb", buffering=0)
            opened.remote_path, opened.wants_crc = "c:/tmp/other.txt", True
            self.connector.send_document(device.sid, {"id": OPEN, "ref": PICK_UP, "file": "c:/tmp/postings.pms",
                                                      "fileno": device.add_handle(opened), "st_size": 21, "err": 0})

        self.start()
        self.connector.before_next(OPEN, answer_with_another_files_number, ref=PICK_UP)
        self.till.deliver(sale(1))
        self.pms.wait_for_bookings(1)
        self.till.deliver(sale(2))
        self.assert_booked(1, 2)
        self.assertEqual(self.program.count("delete remote file answered for another file: 'c:/tmp/other.txt'"), 1)
        # The file whose bytes were not read is never overwritten.
        self.assertEqual([move.get("override") for move in self.commands(MOVE)], [None, None])

    def test_an_open_refused_with_a_file_number_has_that_file_closed(self):
        numbers = []

        def refuse_with_a_number():
            device = self.connector.device()
            opened = open(self.connector.directory / "postings.pms", "rb", buffering=0)
            opened.remote_path, opened.wants_crc = "c:/tmp/postings.pms", True
            numbers.append(device.add_handle(opened))
            self.connector.send_document(device.sid, {"id": OPEN, "ref": PICK_UP, "file": "c:/tmp/postings.pms",
                                                      "fileno": numbers[0], "err": IN_USE})

        self.start()
        self.connector.before_next(OPEN, refuse_with_a_number, ref=PICK_UP)
        self.till.deliver(sale(1))
        self.assert_booked(1)
        self.connector.wait_until(lambda: str(numbers[0]) in [close["fileno"] for close in self.commands(CLOSE)],
                                  "the close of the refused open's file")
        self.assertNotIn(numbers[0], self.connector.device().handles)

    def test_a_read_answered_with_an_error_is_a_failure_at_once(self):
        self.start()
        self.connector.after_next(OPEN, self.connector.forget_handles, ref=PICK_UP)
        self.till.deliver(sale(1))
        self.assert_booked(1)
        self.assertEqual(self.program.count(f"read remote file failed, fileno: "), 1)
        self.assertIn(f", error: {BAD_HANDLE}", self.program.output)
        self.assertEqual((self.program.count("wait for pending bytes"), self.program.count("no response")), (0, 0))

    def test_a_file_cut_inside_its_second_table_has_the_first_booked_and_the_cut_one_reported(self):
        whole = document(root(sale(1), sale(2)))
        cut = whole.index(b"<IN>2</IN>") + 30
        self.start()
        self.till.deliver_bytes(whole[:cut])
        self.assert_booked(1)
        [raised] = wait_until(self.interface_errors, "the interface error")
        self.assertRegex(raised, r"^A postings file holds 1 part\(s\) that cannot be read and are not posted \(a broken "
                                 r"stretch, TB 7, IN 2\); the rest of it is posted\. Its bytes are kept in '.*/logs/"
                                 r"postings/postings\.\d{8}_\d{6}_1\.txt\.gz'\. Possibly some postings lost\.")
        [backup] = self.backups("postings", 1)
        self.assertEqual(backup, whole[:cut])
        wait_until(lambda: ("KivError", raised) in self.program.errors(), "the row in the error list")

        # The till's second piece comes as a file of its own, which holds no whole table.
        self.till.deliver_bytes(whole[cut:])
        self.assertEqual(self.backups("postings", 2)[1], whole[cut:])
        wait_until(lambda: len(self.interface_errors()) == 2, "the report of the second piece")
        self.assert_booked(1)

    def test_a_listing_that_misses_the_file_after_a_lost_rename_reply_is_looked_at_again(self):
        def list_nothing():
            self.connector.send_document(self.connector.device().sid, {"id": LIST, "ref": PICK_UP, "lst": [], "err": 0})

        self.start()
        sold = []
        # Missed by one listing, and by all the looks that follow at once.
        for misses in 1, 3:
            with self.subTest(misses=misses):
                self.connector.drop_next_reply(MOVE, ref=PICK_UP)
                self.connector.before_next(LIST, list_nothing, times=misses, ref=PICK_UP)
                sold.append(len(sold) + 1)
                self.till.deliver(sale(sold[-1]))
                self.assert_booked(*sold)
        self.assertEqual(self.program.count("rename remote file unanswered, and neither postings.dat nor postings.pms "
                                            "is listed: looking again"), 3)
        self.assertEqual(self.program.count("rename remote file unanswered, and still neither postings.dat nor "
                                            "postings.pms is listed: listing again later"), 1)

    def test_a_delete_of_a_file_that_another_program_holds_stays_pending_and_nothing_is_booked_twice(self):
        self.be_patient()
        self.start()
        self.connector.after_next(READ, lambda: self.connector.hold("postings.pms"), ref=PICK_UP)  # a virus scanner
        self.till.deliver(sale(1))
        self.pms.wait_for_bookings(1)
        self.till.deliver(sale(2))
        self.program.wait_for_output("rename remote file failed, error: 5 (sik pms file access denied)")
        self.program.wait_for_output("open remote file failed, error: 5")
        self.connector.release("postings.pms")
        self.assert_booked(1, 2)
        self.assertEqual(self.interface_errors(), [])
