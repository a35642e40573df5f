"""The base class of the system tests that read INHOUSE.DAT as a till does."""
from xml.etree import ElementTree

from system.connector_harness import ConnectorTest


class InhouseTest(ConnectorTest):
    def setUp(self):
        super().setUp()
        # No other automate writes, or asks for the file.
        self.program.configure({"Config/Alive": 0, "Features/PosPostings": 0})

    def document(self):
        """Fails on a file that is not one whole document."""
        content = self.connector.read("INHOUSE.DAT")
        return ElementTree.Element("none") if content is None else ElementTree.fromstring(content)

    def guests(self):
        return [" ".join(guest.findtext(name) for name in ("RM", "RN", "LN")) for guest in self.document().iter("GT")]

    def settle(self):
        self.program.wait_for_empty_queue()
        return self.guests()
