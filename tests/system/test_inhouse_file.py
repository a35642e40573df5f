"""What the tills read in INHOUSE.DAT."""
from peers.connector import CLOSE, MOVE, OPEN, WRITE
from system.connector_harness import file_device
from system.harness import wait_until
from system.inhouse_harness import InhouseTest


class Content(InhouseTest):
    def test_the_file_follows_a_stay(self):
        self.program.configure({"Config/ReportChanges": 1})  # so that a change in the list of guests is passed on
        self.activate()
        self.pms.check_in(2002, "101", LN="Abel")
        self.assertEqual(self.settle(), ["101 2002 Abel"])
        self.pms.check_in(1001, "101", LN="Berg")
        self.assertEqual(self.settle(), ["101 1001 Berg", "101 2002 Abel"])
        self.pms.check_in(2002, "102", LN="Abel")
        self.assertEqual(self.settle(), ["101 1001 Berg", "102 2002 Abel"])
        self.pms.check_in(1001, "101", LN="Cord")
        self.assertEqual(self.settle(), ["101 1001 Cord", "102 2002 Abel"])

        self.pms.add_guest(1001, "101", LN="Cord", BA=1)
        self.pms.synchronise()
        self.assertEqual(self.settle(), ["102 2002 Abel"])
        self.pms.check_out(2002)
        self.assertEqual(self.settle(), [])

        written = len(self.connector.received(MOVE))
        self.pms.check_in(1001, "101", LN="Cord", BA=1)
        self.settle()
        self.assertEqual(len(self.connector.received(MOVE)), written, "nothing has changed")

    def test_a_blocked_flag_unblocks_only_as_0_or_empty_and_one_that_does_not_read_blocks_and_is_reported(self):
        self.activate()
        flags = ["1x", "1.5", "4294967296", " -1", "0x", "no", "true", "Y", "0", ""]
        for resno, flag in enumerate(flags, 1):
            self.pms.check_in(resno, f"1{resno:02}", LN=f"G{resno}", BA=flag)
        self.pms.check_in(11, "111", LN="G11")
        self.assertEqual(self.settle(), ["109 9 G9", "110 10 G10", "111 11 G11"])
        wait_until(lambda: any("resno: 6 flag BA 'no' is no number, so the guest stays blocked" in text
                               for _, text in self.program.errors()), "the alert")

    def test_a_guest_whose_credit_does_not_read_as_an_amount_is_left_out_and_reported(self):
        self.activate()
        self.pms.check_in(1, "101", LN="Abel", BL="2,665", CL="1000.00")
        refused = {2: "1,000.00", 3: "1.234,56", 4: "12abc", 5: "1e3"}
        for resno, limit in refused.items():
            self.pms.check_in(resno, f"10{resno}", LN=f"G{resno}", CL=limit)
        self.assertEqual(self.settle(), ["101 1 Abel"])
        (abel,) = self.document().iter("GT")
        self.assertEqual((abel.findtext("BL"), abel.findtext("CL")), ("2.67", "1000.00"))
        for resno, limit in refused.items():
            wait_until(lambda: any(f"resno: {resno} flag CL" in text and limit in text and "left out" in text
                                   for _, text in self.program.errors()), f"the alert about {resno}")

    def test_the_connector_is_told_the_device_type_that_was_read(self):
        self.use_devices(file_device(DeviceType="1abc"))
        self.activate()
        self.pms.check_in(1, "101", LN="Abel")
        self.assertEqual(self.settle(), ["101 1 Abel"])

    def test_the_bytes_of_the_file(self):
        self.program.query('CREATE TABLE "Mappings.Room" (VantorRoom, DeviceRoom)')
        self.program.query('INSERT INTO "Mappings.Room" VALUES (\'Süd 1\', \'9001\')')
        self.program.query('CREATE TABLE "Rooms.Treatments" (VantorRoom, IsRoom)')
        self.program.query('INSERT INTO "Rooms.Treatments" VALUES (\'Hall\', 0)')
        self.activate()
        self.pms.check_in(1, "Hall", LN="Banquet")
        self.pms.check_in(3000000000, "Süd 1", AD="Frau", FN="Zoë", LN="O'Hara", CN="Müller & Söhne", GN="<A>",
                          AR="203105041400", DP="203105061100", RR="r", PR="p", PT="t", FL="f", BL="12,5")
        self.settle()
        self.pms.call("ChangeGuestcard", TAN=7, StationID=5, LornHotel=1, Room="x", ResNo=3000000000, Check=1,
                      Guestcard="A1B2")
        self.settle()

        self.assertEqual(self.connector.read("INHOUSE.DAT").decode("cp1252"), (
            '<?xml version="1.0" encoding="CP1252"?><vantor><KYS><KY><ID>A1B2</ID><RN>3000000000</RN></KY></KYS>'
            "<GTS><GT><HT>1</HT><RM>9001</RM><RN>3000000000</RN><SL>Frau</SL><FN>Zoë</FN><LN>O&apos;Hara</LN>"
            "<GN>Müller &#38; Söhne</GN><CN>&lt;A&gt;</CN><AR>203105041400</AR><DP>203105061100</DP><RR>r</RR>"
            "<PR>p</PR><PT>t</PT><NR>3000000000</NR><FL>f</FL><BL>12.50</BL><CL>0.00</CL></GT></GTS></vantor>"))

    def test_a_burst_of_changes_is_written_once(self):
        for _ in range(5):
            self.program.store_message(kind=28, automate=1)
        self.activate()
        self.settle()
        # The file is opened once more to see its size before it is moved.
        self.assertEqual([command.id for command in self.connector.commands], [OPEN, WRITE, CLOSE, OPEN, CLOSE, MOVE])
