"""How the program finds the PMS, keeps announcing itself and takes its leave."""
import socket

from peers.pms import Pms
from system.harness import ProgramTest, free_port, wait_until

ERROR_MESSAGE = {"kind": 1, "automate": 5}


class Login(ProgramTest):
    def test_the_station_logs_in_for_every_hotel_and_out_once(self):
        port = free_port()
        self.program.configure({"System/StationPort": port})
        self.program.query('INSERT INTO "Interface.Clients" VALUES (2, 0), (3, 1)')
        self.program.store_message(kind=1, automate=99, client=2)
        self.activate()

        (first,) = self.pms.wait_for("KIVLogin", LornHotel=1)
        (second,) = self.pms.wait_for("KIVLogin", LornHotel=2)
        identifier = f"{socket.gethostname()} | orvan pid:{self.program.process.pid} | {self.program.directory}/"
        self.assertEqual(first.fields, [
            ("IP", "127.0.0.1"), ("Port", str(port)), ("LornHotel", "1"), ("StationID", "11"), ("ExeName", "orvan"),
            ("TrivialName", "Orvan"), ("GuestAnnouncements", "1"), ("PreCheckIn", "0"), ("WakeupCalls", "0"),
            ("Version", "4.2409"), ("Identifier", identifier), ("#Orders", "0"), ("InhouseCheckActive", "0"),
            ("SupportsHTTP", "1"), ("GenericStatus", "0"), ("RoomStatus", "0")])
        self.assertEqual(second["#Orders"], "1")
        self.assertEqual(first.headers["SOAPAction"], '"/pp_soap"')
        self.assertIn(b"<SOAP-ENV:Body>\r<KIVLogin>", first.body)
        # Stored once the program has read the answer, which may be after the stand-in has seen the call.
        wait_until(lambda: self.program.setting("System/VantorVersion") == self.pms.release, "the PMS's release stored")
        self.assertEqual(self.program.setting("System/StationIP"), "127.0.0.1")

        self.pms.call("TestMessage")  # leaves a closed connection on the port
        self.program.stop()
        self.assertEqual([logout.fields for logout in self.pms.received("KIVLogout")], [[("StationID", "11")]])
        self.assertEqual(self.pms.received("KIVLogin", LornHotel=3), [])

        self.activate()
        self.assertEqual(self.program.count(f"kiv server port: {port}"), 1)

    def test_a_pms_that_starts_late_is_found(self):
        self.pms.go_away()
        self.program.configure({"System/StationFakeIP": "192.0.2.7"})
        self.program.start()
        self.program.wait_for_output("vantor: network error 10061")

        self.pms.come_back()
        self.program.wait_for_output("server id: 1 state: detected")
        self.assertEqual(self.pms.received("KIVLogin")[0]["IP"], "192.0.2.7")

    def test_a_silent_host_is_not_waited_for_once_for_every_hotel(self):
        silent = self.enterContext(socket.create_server(("127.0.0.1", 0), backlog=0))
        self.enterContext(socket.create_connection(silent.getsockname()))  # With its backlog full it answers nobody.
        self.program.configure({"ComServer/Port": silent.getsockname()[1], "ComServer/Timeout": 1,
                                "System/StationFakeIP": "127.0.0.1"})
        self.program.query('INSERT INTO "Interface.Clients" VALUES (2, 0)')
        self.program.wait_divisor = 100
        self.program.start()
        self.program.wait_for_output("server id: 1 state: lost", 2)
        self.assertEqual(self.program.count("server id: 2 state: lost"), 0)

    def test_a_taken_station_port_gives_way_to_the_next_of_the_range(self):
        taken = self.enterContext(socket.create_server(("", 0))).getsockname()[1]
        self.program.configure({"System/StationPort": f"{taken + 50} - {taken}"})
        self.activate()
        self.assertIn(self.pms.station_port, range(taken + 1, taken + 51))

        self.program.stop()
        self.program.configure({"System/StationPort": taken})
        self.program.start()
        self.program.wait_for_output(f"kiv server failed, socket error: 10048 (port: {taken})")
        self.program.wait_for_output("activation refused")

    def test_unanswered_logins_restart_the_interface_but_only_once(self):
        self.program.wait_divisor = 1000
        self.pms.hold("KIVLogin")
        self.program.start()

        self.program.wait_for_output("interface activated", count=2)
        before_restart = self.program.output.partition("suspect comserver communication")[0]
        self.assertEqual(before_restart.count("send packet 'KIVLogin'"), 6)
        missing = self.program.count("detected missing comserver response")
        self.program.wait_for_output("detected missing comserver response", count=missing + 2)
        self.assertEqual(self.program.count("interface activated"), 2)

        self.pms.resume("KIVLogin")
        self.program.wait_for_output("server id: 1 state: detected")


class FunctionServer(ProgramTest):
    def use_function_server(self, port):
        self.program.configure({"Debug/FunctionServer": 1, "FunctionServer/Enabled": 1,
                                "FunctionServer/IP": "127.0.0.1", "FunctionServer/Port": port})
        self.program.store_message(**ERROR_MESSAGE, command={"EM": "for the function server"})

    def test_it_takes_all_but_the_logins_and_the_list_of_guests(self):
        server = self.enterContext(Pms())
        self.use_function_server(server.port)
        self.activate()
        self.pms.synchronise()

        server.wait_for("InterfaceError")
        self.pms.wait_for("InhouseInquiry")
        self.program.stop()
        self.assertGreater(server.probes, 0)
        self.assertEqual([request.function for request in server.requests], ["InterfaceError"])
        self.assertEqual(len(self.pms.received("KIVLogout")), 1)

    def test_the_address_of_the_pms_itself_is_switched_off(self):
        self.use_function_server(self.pms.port)
        self.activate()

        self.pms.wait_for("InterfaceError")
        self.assertEqual([self.program.setting(f"FunctionServer/{key}") for key in ("Enabled", "IP", "Port")],
                         ["0", "", ""])
