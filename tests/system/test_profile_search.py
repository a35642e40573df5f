"""Which of the PMS's profiles a till gets."""
from concurrent.futures import ThreadPoolExecutor

from peers.http_till import HttpTill, body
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
