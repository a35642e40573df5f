"""The conversation with the connector by which a postings file is fetched."""
import zlib

from peers import connector_frames as frames
from peers.connector import BAD_HANDLE, DELETE, DENIED, LIST, MONITOR, MOVE, NO_FILE, NO_PATH, OPEN, READ
from peers.connector_devices import MODIFIED, REMOVED
from peers.till import document, root
from system.exchange_harness import MARKER, PICK_UP, ExchangeTest, sale
from system.harness import wait_until

DAT, PMS = "c:/tmp/POSTINGS.DAT", "c:/tmp/postings.pms"


class Conversation(ExchangeTest):
    def test_a_file_is_renamed_read_deleted_and_backed_up(self):
        self.be_patient()
        self.start()
        self.notify({"POSTINGS.DAT": REMOVED, "other.dat": MODIFIED})
        content = document(root(sale(1), sale(2)))
        self.connector.read_limit = len(content) - 10
        self.till.deliver_bytes(content)
        self.assert_booked(1, 2)

        number = self.commands(READ)[0]["fileno"]
        self.connector.wait_until(lambda: len(self.commands(LIST)) == 2, "the listing after the delete")
        self.assertEqual([(each.id, list(each.items())[2:]) for each in self.commands()], [
            (MONITOR, [("flg", "17"), ("dir", "c:/tmp/"), ("regex", r"^postings\.dat$"), ("regopt", "8")]),
            (LIST, [("regex", r"^(inhouse|postings)\.(dat|pms)$"), ("regopt", "8"), ("dir", "c:/tmp/")]),
            (MOVE, [("move", "1"), ("source", DAT), ("target", PMS)]),
            (OPEN, [("flg", "st_size"), ("mode", "rb"), ("file", PMS), ("crc", "1")]),
            (READ, [("fileno", number), ("length", str(len(content)))]),
            (READ, [("fileno", number), ("length", "10")]),
            (DELETE, [("fileno", number)]),
            (LIST, [("regex", r"^(inhouse|postings)\.(dat|pms)$"), ("regopt", "8"), ("dir", "c:/tmp/")])])
        self.assertEqual(self.program.count(f"(crc: 0x{zlib.crc32(content):X})"), 1)
        # The delete's word is not taken for the file being gone: the marker stays until the listing shows it.
        self.assertEqual(self.backups("postings", 1), [content])
        wait_until(lambda: self.program.setting(MARKER) is None, "the marker cleared by the listing")

    def test_a_notification_right_behind_a_reply_is_not_lost(self):
        def next_file():
            self.connector.put("POSTINGS.DAT", document(root(sale(2))))
            self.connector.device().monitor = None  # so this is the only word of it
            self.connector.device().notify({"POSTINGS.DAT": MODIFIED})

        self.be_patient()
        self.connector.reply_before_data = True
        self.connector.block_size = 7
        self.start()
        self.connector.after_next(MOVE, next_file, ref=PICK_UP)
        self.connector.after_next(READ, lambda: self.notify({"postings.dat": REMOVED}))
        self.till.deliver(sale(1))
        self.pms.wait_for_bookings(2)
        self.assert_booked(1, 2)
        self.assertEqual((self.program.count("no response"), self.program.count("wait for pending bytes")), (0, 0))

    def test_an_empty_file_the_same_receipt_twice_and_the_same_file_twice(self):
        self.start()
        self.till.deliver_bytes(b"")
        first = self.till.deliver(sale(1))
        self.till.deliver(sale(1), sale(1))
        # The same bytes again are a replay, or a till that sends a file twice: the operator decides.
        self.till.deliver_bytes(first)
        self.assertEqual(self.set_aside(1), [first])
        self.assert_booked(1, 1, 1)
        self.assertEqual(self.program.count("detected zero size file"), 1)
        self.assertEqual(self.program.count("process table with the same hash like prior table"), 2)
        self.assertEqual(len(self.backups("postings", 2)), 2)
        [raised] = self.interface_errors()
        self.assertRegex(raised, r"^The postings file of device 'device 1' is set aside as 'c:/tmp/postings\.refused\."
                                 r"\d{8}_\d{6}_1\.pms' and not booked: its bytes \(\d+ bytes, CRC-32 0x[0-9A-F]+\) are "
                                 r"those of a file booked before\. If the till did send the same receipts twice, book "
                                 r"them by hand\.$")

    def test_a_file_in_the_way_is_fetched_first(self):
        self.start()
        self.connector.put("postings.pms", document(root(sale(1))))
        self.till.deliver(sale(2))
        self.assert_booked(1, 2)
        self.assertEqual([booking.amount for booking in self.pms.bookings], [1, 2])

    def test_without_the_feature_nothing_is_fetched(self):
        self.program.configure({"Features/PosPostings": 0})
        self.activate()
        self.program.wait_for_output("remote device activated")
        self.program.stop()
        self.assertEqual((self.program.count("insufficient pos posting feature"), self.commands()), (1, []))


class Watching(ExchangeTest):
    def test_forced_polling_registers_no_monitor(self):
        self.program.configure({"Config/ForcePolling": 1})
        self.start()
        self.till.deliver(sale(1))
        self.till.deliver(sale(2))
        self.assert_booked(1, 2)
        self.assertEqual(self.commands(MONITOR), [])

    def test_a_monitor_that_cannot_be_had_gives_way_to_polling(self):
        self.connector.fail_next(MONITOR, BAD_HANDLE)
        self.start()
        self.till.deliver(sale(1))
        self.assert_booked(1)
        self.assertEqual(self.program.count("remote monitor failed, error: 6, path: 'c:/tmp/'"), 1)

    def test_a_broken_monitor_restarts_the_connector_once_and_then_polls(self):
        self.start()
        self.notify(err=NO_PATH)
        self.program.wait_for_output("remote monitor activated", 2)
        self.notify(err=BAD_HANDLE)
        self.program.wait_for_output("remote monitor activated", 3)
        self.assertEqual(len(self.connector.requests), 2)

        self.connector.device().monitor = None
        self.notify(err=BAD_HANDLE)
        self.till.deliver(sale(1))
        self.assert_booked(1)
        restarts = [frame for frame in self.connector.frames if frame.type == frames.TRIGGER and frame.keys["ref"] == "2"]
        self.assertEqual((len(restarts), self.program.count("remote monitor activated")), (1, 3))

    def test_a_file_that_was_there_first_is_found_despite_a_failed_listing_and_open(self):
        self.till.deliver(sale(1))
        self.connector.fail_next(LIST, DENIED)
        self.connector.fail_next(OPEN, NO_FILE, ref=PICK_UP)
        self.start()
        self.assert_booked(1)
