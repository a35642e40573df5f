"""A disk that fills under a running program: it goes on, says so, and books what waited once there is room."""
import errno
import os
import subprocess
import tempfile
import unittest
from pathlib import Path

from peers.till import document, root
from system.exchange_harness import ExchangeTest, sale
from system.gui_harness import GuiTest
from system.harness import EXECUTABLE, wait_until

STATE = 2  # the websocket event that answers with the dashboard's state
ROOM = 40 << 20  # beside the program: its database, its logs and the files in transit, with room to spare


def can_mount():
    with tempfile.TemporaryDirectory() as directory:
        return subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", directory],
                              capture_output=True).returncode == 0 and \
            subprocess.run(["umount", directory]).returncode == 0


def small_disk():
    """A directory on a file system of its own, with room for an installation; the caller unmounts it."""
    directory = tempfile.mkdtemp()
    size = EXECUTABLE.stat().st_size + ROOM
    subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", directory], check=True)
    return directory


def fill(directory):
    """Fills the file system that holds the directory, and returns the file that takes the room."""
    filler = Path(directory) / "filler"
    with filler.open("wb", buffering=0) as file:
        try:
            while True:
                file.write(b"\0" * (1 << 16))
        except OSError as failure:
            assert failure.errno == errno.ENOSPC, failure
    with filler.open("ab", buffering=0) as file:  # what is left is less than a block
        try:
            while True:
                file.write(b"\0" * 512)
        except OSError:
            pass
    return filler


@unittest.skipUnless(can_mount(), "a small file system of its own needs the right to mount one")
class APickUpOnAFullDisk(ExchangeTest, GuiTest):
    def new_program(self, **options):
        """An installation on a small file system of its own."""
        directory = small_disk()
        self.addCleanup(os.rmdir, directory)
        self.addCleanup(subprocess.run, ["umount", "-l", directory])
        return super().new_program(directory=directory, **options)

    def fill_the_disk(self):
        return fill(self.program.directory)

    def troubles(self, page):
        return {trouble["subject"]: trouble["text"] for trouble in page.ask(STATE)["state"].get("troubles", [])}

    def test_the_program_goes_on_says_why_and_books_the_receipt_once_there_is_room(self):
        self.start()
        page = self.admin()
        filler = self.fill_the_disk()
        self.till.deliver(sale(7))
        self.program.wait_for_output("file transfer keeps failing")
        self.program.wait_for_output("database: a report is kept until it can be stored")
        troubles = wait_until(lambda: len(self.troubles(page)) >= 2 and self.troubles(page), "both troubles")
        self.assertRegex(troubles["pickUp"], r"^The postings file of device 'device 1' cannot be fetched, ")
        self.assertIn("is the disk full?", troubles["store"])
        self.assertTrue(self.program.running)

        filler.unlink()
        self.assert_booked(7)
        wait_until(lambda: not self.troubles(page), "the troubles to clear")
        self.assertEqual(len([error for error in self.interface_errors() if "cannot be fetched" in error]), 1)
        self.program.stop()

    def test_a_fetched_file_whose_receipts_cannot_be_stored_waits_and_is_booked_once_there_is_room(self):
        self.start()
        page = self.admin()
        staged = self.program.directory / "staged"
        staged.write_bytes(document(root(sale(8))))
        filler = self.fill_the_disk()
        staged.rename(self.local_file)  # as if it had been fetched just before the disk filled
        self.till.deliver(sale(9))
        self.program.wait_for_output("local postings.pms keeps failing, after 10 tries")
        self.program.wait_for_output("database transaction failed (try #12)")
        troubles = wait_until(lambda: "unstored" in self.troubles(page) and self.troubles(page), "the trouble")
        self.assertRegex(troubles["unstored"],
                         r"^The fetched postings file '.*' of device 'device 1' cannot be read or its receipts stored")
        self.assertEqual((self.program.running, self.pms.bookings), (True, []))

        filler.unlink()
        self.assert_booked(8, 9)
        wait_until(lambda: not self.troubles(page), "the troubles to clear")
        unstored = [error for error in self.interface_errors() if "cannot be read or its receipts stored" in error]
        self.assertEqual(len(unstored), 1)
        self.program.stop()


if __name__ == "__main__":
    unittest.main()
