"""The base class of the stories about socket-server mode."""
import socket

from peers.http_till import HttpTill
from peers.pms import PATIENCE
from system.connector_harness import ConnectorTest, server_device
from system.harness import wait_until


class FunctionTest(ConnectorTest):
    """Reservation 4711 lives in room 101."""

    def setUp(self):
        super().setUp()
        self.use_devices(server_device())
        self.pms.add_guest(4711, "101", FN="Jörg", LN="Müller & Co")
        self.device = None

    def serve(self):
        """Starts the program, and returns when it knows the guests and `self.till` can call it."""
        self.activate()
        self.pms.synchronise()
        wait_until(lambda: len(self.program.query("SELECT 1 FROM Guests WHERE Flags LIKE '%<LN>%'"))
                   == len(self.pms.guests), "the guests")
        self.program.wait_for_output("remote device activated")
        self.device = self.connector.device(other_than=self.device)
        self.till = HttpTill(self.device.port)

    def connect(self):
        return self.enterContext(socket.create_connection(("127.0.0.1", self.device.port), PATIENCE))

    def give_key(self, resno, key):
        self.pms.call("ChangeGuestcard", TAN=1, StationID=2, LornHotel=1, ResNo=resno, Room=self.pms.guests[resno].room,
                      Guestcard=key, Check=1)

    def charges(self, resno=4711):
        """The amounts on a guest's bill once nothing is left to post."""
        self.program.wait_for_empty_queue()
        return sorted(booking.amount for booking in self.pms.bill(resno))
