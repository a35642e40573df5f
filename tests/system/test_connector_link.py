"""The link to the connector: handshake, sessions, hostile input, and coming back after a loss."""
import socket
import zlib

from peers import connector_frames as frames
from system.connector_harness import ConnectorTest, file_device, server_device
from system.harness import wait_until

ACTIVATED = "remote device activated"
ALIVE = 4


class LinkTest(ConnectorTest):
    def start(self, devices=1):
        self.program.start()
        self.program.wait_for_output(ACTIVATED, devices)

    def connectors(self):
        return self.program.query('SELECT CID, Machine, Version, Port FROM "Interface.Connector"')

    def settle(self):
        """Returns when the program has dealt with every frame sent so far."""
        with self.connector.changing():
            answers = sum(frame.type == frames.TRIGGER for frame in self.connector.frames)
            self.connector.send(frames.TRIGGER, ref=ALIVE)
        self.assertEqual(self.connector.wait_for_frames(frames.TRIGGER, answers + 1)[-1].keys, {"ref": "4"})


class Handshake(LinkTest):
    def test_a_device_is_set_up_over_a_stream_of_single_bytes_and_garbage(self):
        self.use_devices()
        self.add_device(7, file_device(RemotePath="c:/R&D <1>/", SSL=True, Nested={"a": 1}, **{"not a name": 1}),
                        connector_config={"IP": "10.0.0.1", "Port": 1, "Zone": 3})
        self.connector.piece_size = 1
        self.connector.garbage = b"\x04noise\x10\x01"
        self.start()

        self.assertTrue(self.connector.requests[0].startswith("CONNECT /kiv HTTP/1.1\r\n"))
        self.assertEqual(self.connector.handshakes, [{"kiv": {"cid": 1, "gid": 11004, "success": True}}])
        self.assertEqual(self.connectors(), [(1, "till's server", "2.0.1", 6654)])
        setup, = self.connector.wait_for_frames(frames.SETUP)
        self.assertEqual(setup.gid, 11004)
        self.assertEqual(self.connector.device(7).config, {"DeviceType": "1", "RemotePath": "c:/R&D <1>/", "SSL": "1"})
        self.assertTrue(setup.data.endswith(b"<Rat><Zone>3</Zone><DeviceNumber>7</DeviceNumber></Rat>"), setup.data)

        self.program.stop()
        self.assertEqual(self.connector.wait_for_frames(frames.GOING_DOWN)[0].sid, setup.sid)
        self.assertEqual(len(self.connector.requests), 1)
        self.assertEqual(self.connectors(), [])

    def test_bad_announcements_are_rejected_until_a_good_one_comes(self):
        good, self.connector.announcement = self.connector.announcement, b"{}"
        self.program.configure({"Communicator/Retry": 1})
        self.program.start()
        for bad in ({"nvia": {"cid": [1]}}, {"nvia": {"cid": -1}}, {"nvia": 1}, [1], b"[" * 5000, b"no json"):
            with self.connector.changing():
                self.connector.announcement = bad
                opened = len(self.connector.requests)
            self.connector.wait_until(lambda: len(self.connector.handshakes) > opened, f"the answer to {bad}")
        for answer in self.connector.handshakes:
            self.assertEqual(answer, {"err": 200, "msg": "syntax error", "success": False})
        self.assertEqual(self.connectors(), [])

        self.connector.announcement = good
        self.program.wait_for_output(ACTIVATED)

    def test_a_peer_that_accepts_and_never_announces_itself_is_left_for_another_try(self):
        good, self.connector.announcement = self.connector.announcement, None
        self.program.configure({"Communicator/Retry": 1})
        self.program.start()
        self.program.wait_for_output("sent no announcement within 5 sec", 2)
        self.assertEqual(self.connector.handshakes, [])

        self.connector.announcement = good
        self.program.wait_for_output(ACTIVATED)
        self.assertGreaterEqual(len(self.connector.requests), 3)

    def test_unusable_devices_are_dropped_and_the_others_work(self):
        self.use_devices(file_device(DeviceType=9), server_device(CommunicatorID=0), "no object", file_device(),
                         file_device(CommunicatorID=2))
        self.add_device(4, server_device(), name="twin")
        self.add_device(65536, server_device(), name="giant")
        self.start()

        for text in ("'device 1' failed ... unknown devicetype: 9", "'device 2' failed ... missing <CommunicatorID>",
                     "'device 3' failed ... deviceconfig not valid", "drop handler: 3, because activate failed",
                     "'twin' skipped", "'giant' skipped"):
            self.assertEqual(self.program.count(text), 1, text)
        self.assertEqual([(d.number, d.config["DeviceType"]) for d in self.connector.devices.values()], [(4, "1")])
        self.assertEqual(self.program.count("detected connector"), 1)


class Recovery(LinkTest):
    def test_the_link_comes_up_late_and_comes_back_after_a_loss(self):
        self.program.configure({"Communicator/Retry": 1})
        self.connector.go_away()
        self.program.start()
        self.program.wait_for_output("failed, error: 10061 (retry interval 1 sec)")
        self.connector.come_back()
        first = self.connector.device()
        self.program.wait_for_output(ACTIVATED)
        self.assertEqual(self.program.count("failed, error: 10061"), 1)

        self.connector.go_away()
        self.program.wait_for_output("lost connector")
        wait_until(lambda: not self.connectors(), "the connector's row to go")
        self.connector.come_back()
        self.assertGreater(self.connector.device().sid, first.sid)
        self.program.wait_for_output(ACTIVATED, 2)

    def test_a_deleted_device_gets_a_new_session_and_the_old_one_is_unknown(self):
        self.start()
        first = self.connector.device()
        self.connector.delete_device(first)
        self.assertGreater(self.connector.device().sid, first.sid)

        self.connector.send(frames.DATA, first.sid, b"late", hnd=3, ref=9, len=4)
        refusal, = self.connector.wait_for_frames(frames.REFUSED)
        self.assertEqual((refusal.sid, refusal.keys),
                         (first.sid, {"hnd": "3", "ref": "9", "len": "4", "snd": "0", "err": "301"}))
        for kind in (frames.COMMAND, frames.SETUP, frames.ACTIVATED, frames.RESET, frames.GOING_DOWN):
            self.connector.send(kind, first.sid)
            self.assertEqual(self.connector.wait_for_frames(frames.ERROR + kind)[0].keys, {"err": "301"})

    def test_a_set_up_that_asks_for_a_reset_is_tried_again(self):
        self.connector.refuse_next_setup(302)
        self.start()
        self.assertEqual([frame.type for frame in self.connector.frames][:3], [frames.SETUP, frames.RESET, frames.SETUP])

    def test_failed_devices_are_restarted_although_another_one_comes_up(self):
        self.use_devices(server_device(), file_device(), server_device())
        self.connector.refuse_next_setup(10048, times=2)
        self.start(devices=3)
        for name in ("device 1", "device 2"):
            self.assertEqual(self.program.count(f"'{name}' disabled, error: 10048 (remote device failed @70)"), 1)
        self.assertEqual(len(self.connector.requests), 1)

    def test_a_disabled_socket_client_is_set_up_with_the_next_connection(self):
        self.use_devices(file_device(DeviceType=3))
        self.connector.refuse_next_setup(3)
        self.program.start()
        self.program.wait_for_output("disabled, error: 3")
        self.connector.drop_link()
        self.program.wait_for_output(ACTIVATED)

    def test_a_tills_connections_reach_the_program_before_and_after_a_loss(self):
        self.use_devices(server_device())
        self.start()
        for round_number in (1, 2):
            with socket.create_connection(("127.0.0.1", self.connector.device().port)) as till:
                till.sendall(b"hello")
                self.program.wait_for_output("'device 1' received 5 bytes (subdevice: 1 ", round_number)
                self.connector.drop_link()
            # The connector never reported the end of that connection; the new list of handles shows it.
            self.program.wait_for_output("'device 1' subdevice: 1 disconnected", round_number)


class HostileInput(LinkTest):
    def test_nonsense_in_every_kind_of_frame_is_survived(self):
        self.use_devices(file_device(), file_device(DeviceType=2))
        self.start(devices=2)
        sid = self.connector.device(2).sid
        bomb = zlib.compress(bytes(65 << 20))
        for kind in (frames.JSON_MESSAGE, frames.COMMAND):
            for body in (b"", b"[" * 5000, b"<a>" * 5000, b'{"cb":[],"ref":{}}', b"<dc><id>", bomb):
                self.connector.send(kind, sid, body, zip=int(body is bomb))
        for kind in (0, 10, 20, 50, 51, 52, 60, 61, 69, 999, 1000, 1050, 1053, 1081, 1099, 0xFFFFFFFF):
            for session in (0, sid):
                self.connector.send(kind, session, hnd="x", ref="-99999999999999999999", len="", err="\x01")
        self.settle()

        self.connector.compress = True
        self.connector.send_document(sid, {"id": 233})
        self.program.wait_for_output("received device command <dc><id>233</id><cid>1</cid></dc>")
        self.assertEqual(self.program.count("lost connector"), 0)
