"""A stand-in for systemd that really runs a unit's command, with a `systemctl` of its own and a real notify socket.

    with Systemd(output_path, environment) as systemd:
        subprocess.run([program, "-i"], env=systemd.environment)
        systemd.wait_for_status("running")

It runs one service at a time, and restarts it without the unit's delay.
"""
import configparser
import json
import os
import shlex
import socket
import subprocess
import sys
import tempfile
import threading
from pathlib import Path

from peers.pms import PATIENCE

_SYSTEMCTL = f"""#!{sys.executable} -S
import json, os, socket, sys
with socket.socket(socket.AF_UNIX) as manager:
    manager.connect(os.path.join(os.path.dirname(__file__), "control"))
    manager.sendall(json.dumps(sys.argv[1:]).encode())
    sys.exit(json.loads(manager.makefile().read()))
"""


class Systemd:
    def __init__(self, output_path, environment=None):
        self._temporary = tempfile.TemporaryDirectory(prefix="orvan-systemd-")
        root = Path(self._temporary.name)
        self.units, self.registry = root / "units", root / "registry"
        self.units.mkdir()
        (root / "systemctl").write_text(_SYSTEMCTL)
        for path in (root, self.units, root / "systemctl"):
            path.chmod(0o755)
        self.environment = {**os.environ, **(environment or {}), "PATH": f"{root}:{os.environ['PATH']}",
                            "ORVAN_UNIT_DIRECTORY": str(self.units), "ORVAN_REGISTRY_DIRECTORY": str(self.registry)}
        self.environment.pop("NOTIFY_SOCKET", None)

        self.enabled = set()
        self.failing = set()  # the commands of systemctl that fail
        self.reports = []  # what the service has sent, each as a dictionary
        self.exit_codes = []
        self.process = None
        self._output_path = output_path
        self._loaded = set()
        self._launched = 0  # the reports that came before the service's last start
        self._wanted = False
        self._queued = []  # starts asked for without waiting, which follow the end that is under way
        self._closed = False
        self._changed = threading.Condition()
        self._notify = self._bind(root / "notify", socket.SOCK_DGRAM)
        self._control = self._bind(root / "control", socket.SOCK_STREAM)
        self._control.listen()
        self._threads = [threading.Thread(target=body) for body in (self._serve, self._supervise)]
        for thread in self._threads:
            thread.start()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self._closed = True
        for thread in self._threads:
            thread.join()
        if self.process:
            self.process.kill()
            self.process.wait()
        self._notify.close()
        self._control.close()
        self._temporary.cleanup()

    def unit(self, name):
        """The unit's settings by section."""
        parser = configparser.ConfigParser(interpolation=None)
        parser.read(self.units / name)
        return parser

    @property
    def statuses(self):
        return [report["STATUS"] for report in self.reports]

    def wait_for_status(self, status, count=1):
        self._wait(lambda: self.statuses.count(status) >= count, f"{count} x {status!r}")

    def start(self, name):
        """Returns once the service has reported that it is ready, and False when it ended before that."""
        with self._changed:
            known, ended = len(self.reports), len(self.exit_codes)
            self._unit, self._wanted = self.unit(name)["Service"], True
            self._launch()
        self._wait(lambda: any("READY" in report for report in self.reports[known:]) or len(self.exit_codes) > ended,
                   "READY=1 or the end")
        return any("READY" in report for report in self.reports[known:])

    def stop(self):
        with self._changed:
            self._wanted = False
            if self.process:
                self.process.terminate()
        self._wait(lambda: not self.process, "the end of the service")

    @staticmethod
    def _bind(path, kind):
        bound = socket.socket(socket.AF_UNIX, kind)
        bound.bind(str(path))
        bound.settimeout(0.02)
        return bound

    def _wait(self, condition, what):
        with self._changed:
            assert self._changed.wait_for(condition, 2 * PATIENCE), f"waited in vain for {what}: {self.statuses}"

    def _words(self, key):
        return shlex.split(self._unit[key].replace("%%", "%"))

    def _unit_environment(self):
        return {**self.environment, **dict(word.split("=", 1) for word in self._words("Environment"))}

    def _launch(self):
        environment = {**self._unit_environment(), "NOTIFY_SOCKET": self._notify.getsockname()}
        self._launched = len(self.reports)
        with open(self._output_path, "ab") as output:
            self.process = subprocess.Popen(self._words("ExecStart"), cwd="/", env=environment, stdin=subprocess.DEVNULL,
                                            stdout=output, stderr=output)

    def _after_end(self, code):
        """Runs ExecStopPost, as systemd does after every end of the service, whose failure changes nothing."""
        if "ExecStopPost" in self._unit:
            command = shlex.split(self._unit["ExecStopPost"].replace("%%", "%").removeprefix("-"))
            ready = any("READY" in report for report in self.reports[self._launched:])
            result = "success" if code == 0 and ready else "exit-code" if code else "protocol"
            with open(self._output_path, "ab") as output:
                try:
                    subprocess.run(command, cwd="/",
                                   env={**self._unit_environment(), "SERVICE_RESULT": result, "EXIT_STATUS": str(code)},
                                   stdin=subprocess.DEVNULL, stdout=output, stderr=output, timeout=PATIENCE)
                except OSError:
                    pass

    def _supervise(self):
        while not self._closed:
            # Looked at first, so that an end counts only when all that the service has sent is read.
            process = self.process
            code = process and process.poll()
            try:
                report = dict(line.split("=", 1) for line in self._notify.recv(4096).decode().splitlines())
            except TimeoutError:
                report = None
            with self._changed:
                if report:
                    self.reports.append(report)
                elif code is not None:
                    self.exit_codes.append(code)
                    self.process = None
                    self._after_end(code)
                    final = str(code) in self._unit.get("RestartPreventExitStatus", "").split()
                    restart = self._unit["Restart"] in (["always", "on-failure"] if code else ["always"])
                    if self._queued:
                        self._queued.clear()
                        self._wanted = True
                        self._launch()
                    elif self._wanted and restart and not final:
                        self._launch()
                self._changed.notify_all()

    def _serve(self):
        while not self._closed:
            try:
                client, _ = self._control.accept()
            except TimeoutError:
                continue
            with client:
                client.sendall(json.dumps(self._systemctl(json.loads(client.recv(4096)))).encode())

    def _systemctl(self, arguments):
        """The exit code."""
        command, *names = [word for word in arguments if not word.startswith("-")]
        if command in self.failing or not self._loaded.issuperset(names):
            return 1
        match command:
            case "daemon-reload":
                self._loaded = {path.name for path in self.units.iterdir()}
            case "enable":
                self.enabled.update(names)
            case "disable":
                self.enabled.difference_update(names)
            case "start" if "--no-block" in arguments:
                self._queued.append(names)
            case "is-active":
                return 0 if self.process else 3
            case "start":
                if not self.start(*names):
                    return 1
            case "stop":
                self.stop()
            case _:
                return 1
        return 0
