"""The base class of the system tests that need the connector."""
from peers.connector import Connector
from system.harness import ProgramTest


def file_device(**settings):
    return {"CommunicatorID": 1, "LogLevel": 1, "DeviceType": 1, **settings}


def server_device(**settings):
    """For several connections, on a port that the connector chooses: `connector.device().port`."""
    return {"CommunicatorID": 1, "LogLevel": 1, "DeviceType": 6, "ListenPort": 0, **settings}


class ConnectorTest(ProgramTest):
    """Adds a stand-in connector, and gives the program one file device there."""

    def setUp(self):
        self.connector = self.enterContext(Connector())  # first, so that it outlives the program
        super().setUp()
        self.program.configure({"Communicator/Port": self.connector.port,
                                "Config/RemoteDataPath": self.connector.remote_path})
        self.use_devices(file_device())

    def use_devices(self, *configs):
        self.program.use_devices(*configs)

    def add_device(self, number, config, name=None, connector_config=None):
        self.program.add_device(number, config, name, connector_config)
