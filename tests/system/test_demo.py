"""What scripts/demo shows stays true."""
import re
import signal
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from system.harness import PATIENCE, REPOSITORY, wait_until


class Demo(unittest.TestCase):
    def test_it_shows_guests_and_bills_and_takes_more_files_until_interrupted(self):
        log = self.enterContext(tempfile.NamedTemporaryFile())
        demo = self.enterContext(subprocess.Popen([sys.executable, "-u", REPOSITORY / "tests/demo.py", "--keep"],
                                                  stdout=log, stderr=log))
        self.addCleanup(demo.terminate)

        def shown(pattern):
            def search():
                output = Path(log.name).read_text()
                self.assertIsNone(demo.poll(), output)
                return re.search(pattern, output)

            return wait_until(search, pattern)

        sample, target = shown(r"cp (\S+) (\S+)\n").groups()
        for pattern in r"<RM>101</RM>.*<LN>Müller</LN>", r"1002 Wine +6,66", r"Balance +31,50", r"Balance +0,00":
            shown(pattern)
        # Edited, since a file with the bytes of one booked before is set aside.
        Path(target).write_bytes(Path(sample).read_bytes().replace(b"</vantor>", b"</vantor>\r\n"))
        shown(r"Balance +63,00")

        demo.send_signal(signal.SIGINT)
        self.assertEqual(demo.wait(2 * PATIENCE), 0)
        self.assertFalse(Path(sample).exists())
