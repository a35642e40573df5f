"""A till never sees INHOUSE.DAT half written, doubled or stale."""
from peers import connector_frames as frames
from peers.connector import CLOSE, DENIED, DISK_FULL, MOVE, NO_FILE, NO_PATH, OPEN, WRITE
from system.connector_harness import file_device
from system.harness import wait_until
from system.inhouse_harness import InhouseTest


class Mishaps(InhouseTest):
    def setUp(self):
        super().setUp()
        self.program.wait_divisor = 50

    def test_whatever_goes_wrong_the_file_ends_whole_and_current(self):
        connector = self.connector
        mishaps = {
            "open refused": lambda: connector.fail_next(OPEN, NO_PATH),
            "open unanswered": lambda: connector.ignore_next(OPEN),
            "write refused": lambda: connector.fail_next(WRITE, DISK_FULL),
            "write unconfirmed": lambda: connector.drop_next_reply(WRITE),
            "link lost": lambda: connector.after_next(WRITE, connector.drop_link),
            "content lost at the close": lambda: (connector.before_next(WRITE, self.confirm_write),
                                                  connector.fail_next(CLOSE, DISK_FULL)),
            "close unanswered": lambda: connector.drop_next_reply(CLOSE),
            "target locked": lambda: connector.fail_next(MOVE, DENIED, times=2),
            "temporary file gone": lambda: connector.fail_next(MOVE, NO_FILE),
            # An error number that does not read whole is an error all the same, never "done".
            "close error with a rest": lambda: (connector.before_next(WRITE, self.confirm_write),
                                                connector.fail_next(CLOSE, "5x")),
            "rename error beyond 32 bits": lambda: connector.fail_next(MOVE, "4294967297"),
        }
        self.activate()
        for number, (name, plan) in enumerate(mishaps.items()):
            with self.subTest(name):
                plan()
                self.pms.check_in(1, "101", LN=f"v{number}")
                self.assertEqual(self.settle(), [f"101 1 v{number}"])

    def confirm_write(self, index=-1):
        frame = [frame for frame in self.connector.frames if frame.type == frames.DATA][index]
        self.connector.send(frames.DELIVERED, frame.sid, **frame.keys)

    def test_a_refused_write_closes_its_file_before_the_next_one_is_opened(self):
        """Or the connector would hold one file open for good for each refusal."""
        self.connector.fail_next(WRITE, DISK_FULL)
        self.activate()
        self.pms.check_in(1, "101", LN="Abel")
        self.assertEqual(self.settle(), ["101 1 Abel"])

        commands = [(command.id, command.get("fileno")) for command in self.connector.commands]
        refused = commands.index((WRITE, self.connector.received(WRITE)[0]["fileno"]))
        self.assertEqual(commands[refused + 1:refused + 3], [(CLOSE, commands[refused][1]), (OPEN, None)])

    def test_a_late_confirmation_does_not_publish_the_next_file(self):
        # The writes are counted: each answer has time enough on a loaded machine not to be taken for a lost one.
        self.program.wait_divisor = 20
        self.connector.drop_next_reply(WRITE)
        self.connector.before_next(WRITE, lambda: self.confirm_write(0))
        self.activate()
        self.pms.check_in(1, "101", LN="Abel")
        self.assertEqual(self.settle(), ["101 1 Abel"])
        self.assertEqual(len(self.connector.received(WRITE)), 3)

    def test_a_change_during_a_locked_rename_is_not_lost(self):
        self.connector.fail_next(MOVE, DENIED, times=10000)
        self.activate()
        self.pms.check_in(1, "101", LN="Old")
        self.connector.wait_for(MOVE)
        self.pms.check_in(1, "101", LN="New")
        self.connector.wait_until(lambda: b"New" in self.connector.read("INHOUSE.PMS"))
        self.connector.behave()
        self.assertEqual(self.settle(), ["101 1 New"])

    def test_a_change_waits_for_a_device_and_then_for_the_connector(self):
        self.use_devices()
        self.activate()
        self.pms.check_in(1, "101", LN="Abel")
        self.program.wait_for_output("1.1 change state to 'wait for comhandler'", count=2)
        self.program.stop()

        self.use_devices(file_device())
        self.connector.go_away()
        self.activate()
        self.program.wait_for_output("1.1 change state to 'wait for communicator'")
        self.connector.come_back()
        self.assertEqual(self.settle(), ["101 1 Abel"])

    def test_while_no_client_is_enabled_the_file_lists_no_one(self):
        self.activate()
        self.pms.check_in(1, "101", LN="Abel")
        self.assertEqual(self.settle(), ["101 1 Abel"])
        self.program.stop()

        self.program.query("UPDATE 'Interface.Clients' SET Disabled=1")
        self.program.store_message(kind=28, automate=1)
        self.activate()
        self.program.wait_for_empty_queue()
        self.assertEqual(self.connector.read("INHOUSE.DAT"), b'<?xml version="1.0" encoding="CP1252"?>')

    def test_a_table_that_cannot_be_read_leaves_the_last_file(self):
        self.activate()
        guests = ["101 1 Abel"]
        self.pms.check_in(1, "101", LN="Abel")
        self.assertEqual(self.settle(), guests)
        for resno, (table, alert) in enumerate([("Interface.Clients", "enabled clients or the exchange"),
                                                ("Guests.Cards", "key cards could not be read"),
                                                ("Rooms", "the rooms of client 1 could not be read"),
                                                ("Guests", "the guests in room 101 of client 1 could not be read")],
                                               2):
            with self.subTest(table):
                written = len(self.connector.received(MOVE))
                # The change waits for the connector, and the file is built when it comes back: each read of the
                # table fails then.
                self.connector.go_away()
                self.pms.check_in(resno, f"10{resno}", LN=f"G{resno}")
                self.program.wait_for_output("1.1 change state to 'wait for communicator'", count=resno - 1)
                self.program.query(f"ALTER TABLE '{table}' RENAME TO 'Kept'")
                self.program.query(f"CREATE VIEW '{table}' AS SELECT * FROM 'Kept' WHERE abs(-9223372036854775808)")
                self.connector.come_back()
                wait_until(lambda: any(alert in text for _, text in self.program.errors()), "the alert")
                self.assertEqual((self.guests(), len(self.connector.received(MOVE))), (guests, written))

                self.program.query(f"DROP VIEW '{table}'")
                self.program.query(f"ALTER TABLE 'Kept' RENAME TO '{table}'")
                guests.append(f"10{resno} {resno} G{resno}")
                wait_until(lambda: self.guests() == guests, "the file with the new guest")

    def test_an_exchange_setting_that_cannot_be_read_leaves_the_last_file(self):
        self.activate()
        self.pms.check_in(1, "101", LN="Abel")
        self.assertEqual(self.settle(), ["101 1 Abel"])
        written = len(self.connector.received(MOVE))
        with self.program.unreadable("RemoteDataPath"):
            self.pms.check_in(2, "102", LN="Berg")
            wait_until(lambda: any("the exchange's settings could not be read" in text
                                   for _, text in self.program.errors()), "the alert")
            self.assertEqual((self.guests(), len(self.connector.received(MOVE))), (["101 1 Abel"], written))
        wait_until(lambda: self.guests() == ["101 1 Abel", "102 2 Berg"], "the file with the new guest")

    def test_each_file_lists_the_clients_enabled_when_it_is_written(self):
        self.program.query('INSERT INTO "Interface.Clients" VALUES (2, 0)')
        self.activate()
        self.pms.check_in(1, "101", LN="Abel")
        self.pms.check_in(2, "201", hotel=2, LN="Berg")
        self.assertEqual(self.settle(), ["101 1 Abel", "201 2 Berg"])
        self.program.query("UPDATE 'Interface.Clients' SET Disabled=1 WHERE Client=2")
        self.pms.check_in(3, "102", LN="Cord")
        self.assertEqual(self.settle(), ["101 1 Abel", "102 3 Cord"])
        self.assertEqual(self.program.count("1.1 load on demand"), 1)
