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
        """Replaces the device list. The devices are numbered from 1 and named "device 1" and so on."""
        with self.program.database() as database:
            database.execute('DELETE FROM "Interface.Config.Devices"')
        for number, config in enumerate(configs, 1):
            self.add_device(number, config)

    def add_device(self, number, config, name=None, connector_config=None):
        self.program.add_device(number, config, name, connector_config)
