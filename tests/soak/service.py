"""The program under a service manager that starts it again whenever it has ended."""
import collections
import os
import resource
import signal
import threading
import time
from pathlib import Path

from system.harness import NO_TEMPORARY_FILES, PATIENCE, SANITIZER_REPORT, Program


class Service(Program):
    def __init__(self, directory):
        directory.mkdir()
        super().__init__(directory, wait_divisor=100)
        self.environment |= NO_TEMPORARY_FILES
        self.counts = collections.Counter()
        self.ready = False  # the present run has finished its start-up
        self._reader = None
        self._file_size_limit = resource.RLIM_INFINITY
        self._disk_was_full = False  # at some time in the present run
        self._stop_deadline = None
        self._struck = None  # the last process that was killed
        self._sanitizer_spoke = False

    def supervise(self):
        """Fails when the program has ended without a reason, or does not end when it should."""
        if self.running:
            assert not self._stop_deadline or time.monotonic() < self._stop_deadline, "the program does not stop"
            return
        if self.process:
            self._account_for_exit()
        self.ready = self._disk_was_full = False
        self._stop_deadline = None
        self.launch("-c")
        self.limit_file_size(self._file_size_limit)

    def strike(self):
        """Kills the program. Any thread may call it."""
        self._struck = process = self.process
        process.kill()

    def ask_to_stop(self):
        if self.ready and not self._stop_deadline:
            self._stop_deadline = time.monotonic() + 2 * PATIENCE
            self.process.terminate()

    @property
    def stopping(self):
        return self._struck is self.process or self._stop_deadline is not None

    def limit_file_size(self, limit=resource.RLIM_INFINITY):
        """Every write beyond that offset fails, in any file and in later runs too; one that crosses it is cut short."""
        self._file_size_limit = limit
        self._disk_was_full |= limit != resource.RLIM_INFINITY
        if self.running:
            resource.prlimit(self.process.pid, resource.RLIMIT_FSIZE, (limit, resource.RLIM_INFINITY))

    def footprint(self):
        """Resident kilobytes, threads and open descriptors."""
        process = Path(f"/proc/{self.process.pid}")
        resident = int((process / "statm").read_text().split()[1]) * resource.getpagesize()
        return resident // 1024, len(os.listdir(process / "task")), len(os.listdir(process / "fd"))

    def finish(self):
        self.ask_to_stop()
        self.wait_for_exit()
        self._account_for_exit()

    def _account_for_exit(self):
        self._reader.join()
        if self._sanitizer_spoke:
            self.check_sanitizers()
        code = self.process.returncode
        if code == -signal.SIGKILL:
            self.counts["kills"] += 1
        elif code == 0 and self._stop_deadline:
            self.counts["orderly stops"] += 1
        else:
            assert code >= 0 and self._disk_was_full, f"the program ended by itself, with code {code}"
            self.counts["stops for a full disk"] += 1

    # The output goes through a pipe, which the limit on files does not reach.

    def _open_output(self):
        source, sink = os.pipe()
        self._reader = threading.Thread(target=self._copy_output, args=(source,), daemon=True)
        self._reader.start()
        return open(sink, "wb")

    def _copy_output(self, source):
        with open(source, errors="replace") as lines, self.output_path.open("a", buffering=1) as output:
            for line in lines:
                output.write(line)
                self.ready |= "interface ready" in line
                self._sanitizer_spoke |= bool(SANITIZER_REPORT.search(line))

    def note(self, text):
        """Puts a line of the soak's own among the program's."""
        with self.output_path.open("a") as output:
            print(f"--- {text}", file=output)

    def forget_output(self):
        if self._sanitizer_spoke:
            self.check_sanitizers()
        os.truncate(self.output_path, 0)
