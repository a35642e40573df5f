"""The base class of the system tests that need the web GUI.

    class Story(GuiTest):
        def test_something(self):
            self.program.start()
            page = self.admin()                  # a peers.browser.Page with its websocket open

With a connector as well: `class Story(GuiTest, ConnectorTest)`.
"""
import functools
import hashlib
import json

from peers.browser import Browser
from system.harness import Program, ProgramTest, digest

ADMIN = ("support", "all rights")
CUSTOMER = ("reception", "the web only")
SITE = {"index.html": "the start page", "login.html": "the login page"}


def build_store(files):
    """The bytes of a "gui.kiv" that holds these files, packed by the program itself."""
    builder = Program()
    builder.working_directory = builder.directory
    source = builder.directory / "builds/gui.kiv"
    source.mkdir(parents=True)
    for name, text in files.items():
        (source / name).write_text(text)
    builder.launch("--build-web")
    assert builder.wait_for_exit() == 0, builder.tail()
    return (builder.directory / "gui.kiv").read_bytes()


@functools.cache
def _small_store():
    return build_store(SITE)


class GuiTest(ProgramTest):
    """Gives the program a browser application of two pages, an admin's account and the customer's."""

    def setUp(self):
        super().setUp()
        (self.program.directory / "gui.kiv").write_bytes(_small_store())
        self.program.add_account(*ADMIN)
        self.program.configure({"WebAccess/User": f"{CUSTOMER[0]}:{digest(*CUSTOMER)}"})
        self.browser = Browser(int(self.program.setting("WebAccess/Port")))
        self.addCleanup(self.browser.close)

    def grant_access(self, **members):
        """Replaces "access.json"."""
        path = self.program.directory / "access.json"
        path.touch(0o600)
        path.write_text(json.dumps(members))

    def trust(self, *contents):
        """Adds the SHA-256 of each to the trusted updates of "access.json"."""
        access = json.loads(self.program.read("access.json"))
        access["trusted_updates"] = access.get("trusted_updates", []) + [hashlib.sha256(c).hexdigest() for c in contents]
        self.grant_access(**access)

    def login_page(self):
        return self.browser.request("GET", "/kiv/login.html?r=" + "r" * 32).body.decode()

    def admin(self):
        return self.browser.open_page(*ADMIN)

    def customer(self):
        return self.browser.open_page(*CUSTOMER)
