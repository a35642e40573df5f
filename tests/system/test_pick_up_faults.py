"""A pick-up loses and doubles nothing when the connector, the disk or the database fails."""
import datetime
import gzip
import resource
import shutil
import subprocess

from peers.connector import CLOSE, DELETE, DENIED, LIST, MONITOR, MOVE, OPEN, READ
from peers.till import document, item, payment, receipt, root
from system.exchange_harness import PICK_UP, ExchangeTest, sale
from system.harness import wait_until

AUTHORIZATION_SWITCH = 28  # the message that has INHOUSE.DAT written


class ConnectorFaults(ExchangeTest):
    def start_with_all_numbers_free(self):
        """Once the in-house file is written, which would take a number from the pick-up."""
        self.start()
        self.connector.wait_until(lambda: self.connector.read("INHOUSE.DAT") is not None, "the in-house file")

    def test_no_command_needs_its_reply(self):
        self.program.wait_divisor = 300
        self.connector.ignore_next(MONITOR)
        self.connector.ignore_next(LIST)
        self.start()
        sold = []
        for mishap in self.connector.ignore_next, self.connector.drop_next_reply:
            for command in MOVE, OPEN, READ, DELETE:
                with self.subTest(mishap=mishap.__name__, command=command):
                    mishap(command, ref=PICK_UP)
                    for _ in range(2):
                        sold.append(len(sold) + 1)
                        self.till.deliver(sale(sold[-1]))
                    self.assert_booked(*sold)
        self.assertIn("no response from nVia on state 'rename remote file'", self.program.output)

    def test_a_failed_delete_and_then_a_corrupted_transfer_lose_nothing(self):
        self.be_patient()
        self.start()
        self.connector.fail_next(DELETE, DENIED)
        self.till.deliver(sale(1))
        self.pms.wait_for_bookings(1)
        self.connector.corrupt_next_transfer()
        self.till.deliver(sale(2))
        self.till.deliver(sale(3))
        self.assert_booked(1, 2, 3)
        # The marker stays after a delete that names the file, until a listing shows it gone.
        self.assertEqual([move.get("override") for move in self.commands(MOVE)][:3], [None, "1", None])
        self.assertEqual(self.program.count("delete error: 5"), 1)

    def test_only_one_rename_may_overwrite(self):
        self.be_patient()
        self.start()
        self.connector.fail_next(DELETE, DENIED)
        first = self.till.deliver(sale(1))
        self.pms.wait_for_bookings(1)
        self.connector.fail_next(MOVE, DENIED, ref=PICK_UP)
        second = self.till.deliver(sale(2))
        self.assert_booked(1, 2)
        self.assertEqual(self.backups("postings", 2), [first, second])  # although the first was fetched twice
        self.assertEqual([move.get("override") for move in self.commands(MOVE)], [None, "1", None, None])
        self.assertEqual(self.program.count("rename remote file failed, error: 5 (sik pms file access denied)"), 1)

    def test_a_failed_open_is_not_taken_for_an_empty_file(self):
        def fail_with_a_number():
            device = self.connector.device()
            opened = device.execute(self.commands(OPEN)[-1])
            self.connector.send_document(device.sid, {"id": OPEN, "ref": PICK_UP, "file": "c:/tmp/postings.pms",
                                                      "fileno": opened["fileno"], "err": DENIED})

        self.start()
        self.connector.before_next(OPEN, fail_with_a_number, ref=PICK_UP)
        self.till.deliver(sale(1))
        self.assert_booked(1)

    def test_the_fifth_corrupted_copy_is_kept_and_the_file_given_up(self):
        self.start()
        self.connector.corrupt_next_transfer(5)
        content = self.till.deliver(sale(1))
        self.till.deliver(sale(2))
        self.assert_booked(2)
        self.assertEqual([backup[1:] for backup in self.backups("corrupted", 1)], [content[1:]])
        self.assertEqual([self.program.count(f"transfered file corrupted (try #{n} ") for n in range(1, 7)],
                         [1, 1, 1, 1, 1, 0])

    def test_a_corrupted_copy_that_finds_its_name_taken_gets_a_number(self):
        # As the copies of another file within the same second would, or those of a clock that was set back.
        now = datetime.datetime.now()
        for second in range(-5, 300):
            stamp = (now + datetime.timedelta(seconds=second)).strftime("%Y%m%d_%H%M%S")
            self.program.write(f"logs/postings/corrupted.{stamp}.txt.gz", gzip.compress(b"taken"))
        self.start()
        self.connector.corrupt_next_transfer(5)
        content = self.till.deliver(sale(1))
        self.till.deliver(sale(2))
        self.assert_booked(2)
        [numbered] = self.program.directory.glob("logs/postings/corrupted.*_2.txt.gz")
        self.assertEqual(gzip.decompress(numbered.read_bytes())[1:], content[1:])

    def test_a_corrupted_file_stays_while_it_cannot_be_backed_up(self):
        self.start()
        (self.program.directory / "logs/postings").write_text("not a directory")
        self.connector.corrupt_next_transfer(7)
        self.connector.ignore_next(CLOSE, ref=PICK_UP)
        self.till.deliver(sale(1))
        self.assert_booked(1)

    def test_data_that_does_not_belong_never_enters_a_copy(self):
        def send(data):
            return lambda: self.connector.device().receive(1, data)

        def reply(**fields):
            return lambda: self.connector.send_document(
                self.connector.device().sid, {"id": READ, "ref": PICK_UP, "fileno": self.commands(READ)[-1]["fileno"],
                                              **fields})

        self.start()
        with self.connector.changing():
            send(b"<vantor>")()
        self.program.wait_for_output("handle incoming packets without read state, current state: ")
        content = document(root(sale(1)))
        self.connector.before_next(READ, send(content + b"more"))
        self.connector.before_next(READ, reply(length=len(content) + 1, remain=0))
        self.connector.before_next(READ, reply(length=len(content), remain=1))
        self.till.deliver_bytes(content)
        self.assert_booked(1)
        self.assertEqual((self.program.count("file transfer aborted"), self.backups("postings", 1)), (3, [content]))

    def test_a_transfer_that_is_given_up_closes_its_file(self):
        def one_block_too_many():
            self.connector.device().receive(int(self.commands(READ)[-1]["fileno"]), b"X" * 300)

        self.start()
        self.connector.after_next(READ, one_block_too_many, times=2, ref=PICK_UP)
        self.till.deliver(sale(1))
        self.assert_booked(1)
        with self.connector.changing():
            self.assertEqual(self.connector.device().handles, {})
        self.assertEqual((self.program.count("file transfer aborted"), len(self.commands(CLOSE))), (2, 2))

    def test_a_late_open_and_an_unanswered_close_leave_no_file_open(self):
        late = []

        def open_quietly():
            device = self.connector.device()
            command = self.commands(OPEN)[-1]
            late.append({"id": OPEN, "ref": PICK_UP, "file": command["file"], "err": 0} | device.execute(command))

        self.connector.open_files_stay = True
        self.start()
        self.connector.before_next(OPEN, open_quietly, ref=PICK_UP)
        self.connector.after_next(OPEN, lambda: self.connector.send_document(self.connector.device().sid, late[0]),
                                  ref=PICK_UP)
        self.connector.ignore_next(CLOSE, ref=PICK_UP)  # that of the file which the late answer names
        self.till.deliver(sale(1))
        self.pms.wait_for_bookings(1)
        self.till.deliver(sale(2))  # whose rename waits for that file to be closed
        self.assert_booked(1, 2)
        with self.connector.changing():
            self.assertEqual(self.connector.device().handles, {})
        closes = [close["fileno"] for close in self.commands(CLOSE)]
        self.assertEqual(closes, closes[:1] * 2)  # the file that the answer that came second names, twice

    def test_replies_that_all_come_twice_book_each_receipt_once(self):
        self.connector.repeat_replies = True
        self.start()
        content = document(root(sale(1), sale(2)))
        self.connector.read_limit = len(content) // 3
        self.till.deliver_bytes(content)
        self.till.deliver(sale(3))
        self.assert_booked(1, 2, 3)
        with self.connector.changing():
            self.assertEqual(self.connector.device().handles, {})
        self.assertEqual((self.program.count("file transfer aborted"), len(self.commands(OPEN))), (0, 2))
        self.assertGreater(self.program.count("repeated reply ignored"), 0)


    def test_a_read_answered_with_the_last_files_bytes_books_nothing_twice_and_deletes_nothing_unbooked(self):
        self.connector.lowest_free_numbers = True
        self.connector.replay_reads = True  # each file's first read hears the last one on its number first
        self.start_with_all_numbers_free()
        files = [self.till.deliver(sale(amount)) for amount in (1, 2, 3)]
        self.assert_booked(1, 2, 3)
        self.assertEqual(self.backups("postings", 3), files)
        self.assertEqual({read["fileno"] for read in self.commands(READ)}, {"1"})
        # Each replayed fetch is refused, or given up when the late answer comes before the replay has come whole.
        refused = self.program.count("file transfer refused, its bytes are those of a file fetched before")
        self.assertGreaterEqual(refused + self.program.count("file transfer aborted, "), 2)

    def test_a_connector_that_replays_at_every_fetch_books_nothing_twice_and_is_raised(self):
        self.connector.lowest_free_numbers = True
        self.connector.replay_reads = self.connector.replay_deleted = True  # the last file's read comes again and again
        self.start_with_all_numbers_free()
        self.till.deliver(sale(1))
        self.pms.wait_for_bookings(1)
        second = self.till.deliver(sale(2))
        # Fetched again, it comes the same, and is kept for the operator.
        self.assertEqual(self.set_aside(1), [second])
        self.assertEqual([booking.amount for booking in self.pms.bookings], [1])
        [raised] = wait_until(self.interface_errors, "the interface error")
        self.assertRegex(raised, r"^The postings file of device 'device 1' is set aside as 'c:/tmp/postings\.refused\.")

        self.connector.replay_reads = False
        self.till.deliver(sale(3))
        self.assert_booked(1, 3)

    def test_a_pick_up_that_keeps_failing_is_raised_once_until_a_file_is_booked(self):
        def one_block_too_many():
            self.connector.device().receive(int(self.commands(READ)[-1]["fileno"]), b"X" * 300)

        self.start()
        for amount in 1, 2:
            self.connector.after_next(READ, one_block_too_many, times=1000, ref=PICK_UP)
            self.till.deliver(sale(amount))
            self.program.wait_for_output("file transfer keeps failing", amount)
            aborted = self.program.count("file transfer aborted")
            self.program.wait_for_output("file transfer aborted", aborted + 6)
            self.connector.behave()
            self.pms.wait_for_bookings(amount)
            self.program.wait_for_output("file transfer works again", amount)
        self.connector.fail_next(MOVE, DENIED, times=1000, ref=PICK_UP)
        self.till.deliver(sale(3))
        self.program.wait_for_output("file transfer keeps failing", 3)
        self.connector.behave()
        self.program.wait_for_output("file transfer works again", 3)
        self.assert_booked(1, 2, 3)
        raised = wait_until(lambda: len(self.interface_errors()) >= 3 and self.interface_errors(), "three errors")
        self.assertEqual(len(raised), 3)
        for error in raised[:2]:
            self.assertRegex(error, r"^The postings file of device 'device 1' cannot be fetched, the connector "
                                    r"delivered a block of \d+ bytes that does not fit the file size\. Its receipts "
                                    r"are not booked until it is\.$")
        self.assertEqual(raised[2], "The postings file of device 'device 1' cannot be fetched, the connector refuses to "
                                    "rename POSTINGS.DAT, error 5. Its receipts are not booked until it is.")
        # The list says too when each is over.
        self.assertEqual(self.program.errors().count(
            ("info", "The postings file of device 'device 1' is fetched and booked again.")), 3)


class LocalFaults(ExchangeTest):
    def test_the_remote_file_stays_while_the_disk_is_full(self):
        self.start()
        limit = 8 << 20  # more than the database and the logs need
        _, unlimited = resource.prlimit(self.program.process.pid, resource.RLIMIT_FSIZE)
        resource.prlimit(self.program.process.pid, resource.RLIMIT_FSIZE, (limit, unlimited))
        self.connector.block_size = 1 << 16
        self.till.deliver_bytes(b" " * limit + document(root(sale(1))))
        self.program.wait_for_output("can not process local file copy, err: 27 (try #1 ")
        self.assertEqual((self.commands(DELETE), self.local_file.exists()), ([], False))

        resource.prlimit(self.program.process.pid, resource.RLIMIT_FSIZE, (unlimited, unlimited))
        self.assert_booked(1)

    def test_a_write_refused_while_the_pick_up_looks_is_a_failed_round_and_tried_again_until_it_works(self):
        # A listing without INHOUSE.DAT has the file written, from the pick-up's thread while the automate that writes it
        # has not started, and that message is what the database refuses.
        self.start()
        self.connector.wait_until(lambda: self.connector.read("INHOUSE.DAT") is not None, "the in-house file")
        self.program.stop()
        self.forbid(f"INSERT ON Messages WHEN NEW.MessageID={AUTHORIZATION_SWITCH}")
        self.connector.path("INHOUSE.DAT").unlink()
        self.start()
        self.till.deliver(sale(1))
        self.program.wait_for_output("file transfer keeps failing, last: the database refuses to store")
        self.assertEqual((self.program.running, self.pms.bookings), (True, []))
        raised = wait_until(lambda: [error for error in self.interface_errors() if "cannot be fetched" in error],
                            "the report")
        self.assertRegex(raised[0], r"^The postings file of device 'device 1' cannot be fetched, the database refuses "
                                    r"to store \(disk full\)\. Its receipts are not booked until it is\.$")
        # Raised once, through a second run of failed tries, until a file is booked: a copy that waits is, before the
        # directory is looked at again.
        self.program.wait_for_output("exception: the database refuses a write", 10)
        self.assertEqual(len([error for error in self.interface_errors() if "cannot be fetched" in error]), 1)
        staged = self.program.directory / "staged"
        staged.write_bytes(document(root(sale(2))))
        staged.rename(self.local_file)
        self.pms.wait_for_bookings(1)
        self.program.wait_for_output("file transfer works again")

        self.allow()
        self.assert_booked(1, 2)

    def test_a_failed_transaction_posts_nothing_and_is_tried_again(self):
        self.program.wait_divisor = 10
        self.start()
        self.forbid("INSERT ON Messages WHEN NEW.Command LIKE '%<WP>3</WP>%'")
        self.till.deliver(sale(1), sale(2), sale(3))
        self.till.deliver(sale(4))
        self.program.wait_for_output("local postings.pms file not deleted, database transaction failed (try #2)")
        self.assertEqual((self.pms.received("GetNewTAN"), len(self.commands(MOVE))), ([], 1))

        self.allow()
        self.assert_booked(1, 2, 3, 4)
        self.assertEqual(self.program.count("same hash"), 0)

    def test_a_transaction_that_keeps_failing_ends_nothing_keeps_the_file_and_is_said_once(self):
        self.start()
        self.forbid("""INSERT ON "Interface.Config" WHEN NEW.Key='LastPostingsFile'""")
        self.till.deliver(sale(1))
        self.program.wait_for_output("local postings.pms keeps failing, after 10 tries")
        self.program.wait_for_output("database transaction failed (try #12)")
        self.assertTrue(self.program.running)
        self.assertEqual((self.pms.bookings, self.local_file.exists()), ([], True))

        self.allow()
        self.assert_booked(1)
        unstored = [error for error in self.interface_errors() if "cannot be read or its receipts stored" in error]
        self.assertEqual(len(unstored), 1)
        self.assertTrue(self.program.running)

    def test_a_posted_file_that_cannot_be_removed_is_booked_once_and_holds_up_only_the_next_file(self):
        def pin(path=self.local_file):
            return shutil.which("chattr") and subprocess.run(["chattr", "+i", path], capture_output=True).returncode == 0

        probe = self.program.directory / "pinned"
        probe.touch()
        if not pin(probe):
            self.skipTest("a file is pinned only by root, and only where the file system has the flag")
        subprocess.run(["chattr", "-i", probe], check=True)
        probe.unlink()
        self.addCleanup(lambda: subprocess.run(["chattr", "-i", self.local_file], capture_output=True))
        self.start()
        content = self.till.deliver(sale(1))
        self.pms.wait_for_bookings(1)
        self.wait_for_pick_up()
        # The listing after the delete, which shows the remote file gone, is done with.
        wait_until(lambda: not self.program.setting("~/LastPostingsFile").startswith("*"), "the listing's outcome")
        self.local_file.write_bytes(content)  # as if its removal had failed
        pin()
        self.till.deliver(sale(2))  # whose rename waits for the local file
        self.program.wait_for_output("local postings.pms file posted but not deleted, Operation not permitted")
        wait_until(self.interface_errors, "the interface error")
        reads = self.program.count("change state to 'process local postings.pms'")
        self.program.wait_for_output("change state to 'process local postings.pms'", reads + 5)
        self.program.wait_for_output("received trigger for remote file changed", 2)
        self.pms.wait_for_bookings(1)
        self.program.wait_for_output("change state to 'process local postings.pms'", reads + 10)
        self.assertEqual(self.interface_errors(), [
            f"The postings file '{self.local_file}' is posted but cannot be removed (Operation not permitted). No "
            "further postings file is fetched until it is gone."])
        self.assertEqual((self.program.count("posted but not deleted"), self.program.count("was posted before")), (1, 1))
        self.assertEqual(([booking.amount for booking in self.pms.bookings], self.commands(MOVE)[1:]), ([1], []))

        subprocess.run(["chattr", "-i", self.local_file], check=True)
        self.assert_booked(1, 2)
        self.assertTrue(self.program.running)

    def test_a_file_waits_while_no_client_is_enabled(self):
        self.program.wait_divisor = 100
        self.map_product_group(1, 100)
        self.start()
        self.program.query("UPDATE 'Interface.Clients' SET Disabled=1")
        self.till.deliver(receipt(1, item("5"), payment("5")))
        self.program.wait_for_output("file waits, no client is enabled")
        # Longer than the patience with a reader that fails, which would stop the interface.
        self.program.wait_for_output("change state to 'process local postings.pms'", 12)
        self.assertTrue(self.program.running)
        self.assertEqual((self.program.count("file waits"), self.program.count("interface stopped")), (1, 0))

        self.program.query("UPDATE 'Interface.Clients' SET Disabled=0")
        self.settle()
        self.assertEqual([booking.amount for booking in self.pms.bookings], [5, -5])

    def test_a_start_without_an_enabled_client_watches_the_exchange_directory(self):
        self.program.query("UPDATE 'Interface.Clients' SET Disabled=1")
        self.start()
        self.assertEqual({command.get("dir") for command in self.commands() if "dir" in command}, {"c:/tmp/"})
        # Without a client the program has not logged in to the PMS, so the receipt stays queued.
        self.program.query("UPDATE 'Interface.Clients' SET Disabled=0")
        self.till.deliver(sale(1))
        self.wait_for_pick_up()
        self.assertEqual(self.program.count("process table data"), 1)

    def test_a_file_waits_while_the_posted_record_cannot_be_read(self):
        self.program.wait_divisor = 10
        self.start()
        content = self.till.deliver(sale(1))
        self.assert_booked(1)
        with self.program.unreadable("LastPostingsFile"):
            self.local_file.write_bytes(content)  # as if its removal had failed
            self.connector.drop_link()
            self.program.wait_for_output("local postings.pms file not deleted, database transaction failed")
        self.assert_booked(1)

    def test_nothing_is_renamed_while_the_marker_cannot_be_cleared(self):
        self.start()
        self.forbid("""DELETE ON "Interface.Config" WHEN OLD.Key='DeleteRemotePostings'""")
        self.till.deliver(sale(1))
        self.till.deliver(sale(2))
        self.program.wait_for_output("rename remote file postponed", 2)
        self.assertIsNotNone(self.connector.read("POSTINGS.DAT"))

        self.allow()
        self.assert_booked(1, 2)

    def test_a_local_directory_that_cannot_be_written_is_replaced(self):
        wanted = self.program.directory / "Büro"
        wanted.write_text("not a directory")
        self.program.configure({"Config/LocalDataPath": wanted, "Config/BackupPostings": 0})
        self.local_file = self.program.directory / "spool/postings.pms"
        self.connector.after_next(DELETE, self.program.kill)
        self.start()
        self.till.deliver(sale(1))
        wait_until(lambda: not self.program.running, "the kill")
        self.assertEqual(self.program.count(f"change local working directory to '{self.local_file.parent}/'"), 1)
        self.assertEqual(self.local_file.parent.stat().st_mode & 0o777, 0o700)

        wanted.unlink()  # the only copy is still found when the setting works again
        self.start()
        self.assert_booked(1)
        self.assertEqual((self.program.count("change local working directory"), wanted.is_dir()), (0, True))
        self.assertEqual(list(self.program.directory.glob("logs/postings/*")), [])
