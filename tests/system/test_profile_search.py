"""Which of the PMS's profiles a till gets."""
from concurrent.futures import ThreadPoolExecutor

from peers.http_till import Answer, HttpTill, body
from system.function_harness import FunctionTest


class ProfileSearch(FunctionTest):
    def search(self, name):
        return HttpTill(self.device.port).call("SearchProfiles", body(LastName=name))

    def test_a_profile_needs_a_number_and_its_credit_gets_two_decimals(self):
        self.pms.profiles = [{"LastName": "Abel"}, {"LastName": "Abel", "ProfileNo": ""},
                             {"LastName": "Abel", "ProfileNo": 7, "GuestCredit": "12,5"}]
        self.serve()
        found = self.search("Abel")
        self.assertEqual((found.texts("Profile/LastName"), found.texts("Profile/GuestCredit")), (["Abel"], ["12.50"]))

    def test_the_name_is_asked_for_in_the_charset_of_the_envelope(self):
        self.pms.profiles = [{"LastName": "Müller", "ProfileNo": 1}]
        self.serve()
        self.search("Müller")
        request, = self.pms.wait_for("SearchProfiles")
        self.assertIn("<LastName>Müller</LastName>".encode(), request.body)

    def test_a_late_answer_does_not_reach_the_next_caller(self):
        self.pms.profiles = [{"LastName": "Abel", "ProfileNo": 1}, {"LastName": "Berg", "ProfileNo": 2}]
        self.serve()
        self.pms.hold("SearchProfiles")
        with ThreadPoolExecutor() as pool:
            first = pool.submit(self.search, "Abel")
            self.pms.wait_for("SearchProfiles")
            second = pool.submit(self.search, "Berg")
            self.pms.wait_for("SearchProfiles", LastName="Berg")
            self.pms.resume("SearchProfiles")

            self.assertEqual(first.result().error, (1029, "vantor request timeout"))
            self.assertEqual(second.result().texts("Profile/LastName"), ["Berg"])

    def test_a_search_that_outlives_its_connection_is_not_answered_to_the_next_with_that_number(self):
        def restart():
            self.program.kill()
            self.program.start()

        self.pms.profiles = [{"LastName": "Abel", "ProfileNo": 1}]
        self.program.wait_divisor = 5
        self.serve()
        for interruption in restart, self.connector.drop_link:
            with self.subTest(interruption.__name__):
                self.connector.drop_link()  # a new device counts its connections from 1
                self.device = self.connector.device(other_than=self.device)
                self.pms.hold("SearchProfiles")
                asked = len(self.pms.received("SearchProfiles"))
                self.connect().sendall(self.till.request_bytes("SearchProfiles", body(LastName="Abel"), transaction=7))
                self.pms.wait_for("SearchProfiles", asked + 1)

                interruption()
                self.device = self.connector.device(other_than=self.device)
                other = self.connect()
                self.connector.wait_until(lambda: 1 in self.device.handles, "the connection")
                self.pms.resume("SearchProfiles")
                self.program.wait_for_empty_queue()
                other.sendall(self.till.request_bytes("ValidateReservation", body(ResNo=4711), transaction=8))
                self.assertEqual(Answer.read(other).headers["Transaction"], "8")
