"""The periodic look at what is waiting."""
from system.gui_harness import GuiTest
from system.harness import wait_until
from system.posting_harness import GUEST, PostingTest

AUDIT = 11131


class Audit(GuiTest, PostingTest):
    def test_it_names_the_automates_that_wait_for_the_pms(self):
        self.queue(GUEST, 11, RM="101", PG=1, WP="1,00")
        self.pms.before_next("GetNewTAN", self.pms.go_away)
        self.activate()
        page = self.admin()

        def audited():
            page.send(AUDIT)
            self.program.wait_for_output("audit: ", self.program.count("audit: ") + 1)
            return self.program.count("audit: waiting automates: 34.")

        wait_until(audited, "the parked automate")
