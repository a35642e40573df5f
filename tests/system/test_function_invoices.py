"""Invoices over HTTP: one that was acknowledged is on disk, and one that comes again is booked once."""
import socket
from concurrent.futures import ThreadPoolExecutor
from decimal import Decimal

from peers.amounts import TWELVE_AMOUNTS, TWELVE_AMOUNTS_SUM
from peers.http_till import Answer, HttpTill, body, invoice
from peers.pms import element
from system.function_harness import FunctionTest
from system.harness import wait_until


class Invoices(FunctionTest):
    def test_an_invoice_is_booked_and_taken_back(self):
        self.serve()
        closed = self.till.call("CloseInvoice", invoice(12, 30, resno=4711), Transaction=4294967294)
        self.assertEqual((closed.status, closed.headers),
                         (200, {"Success": "0", "Transaction": "4294967294", "TransactionSource": "1"}))
        self.assertEqual(self.charges(), [12, 30])

        reopened = self.till.call("ReOpenInvoice", invoice(12, 30, resno=4711), Expect=204)
        self.assertEqual((reopened.status, reopened.success), (204, 0))
        self.assertEqual(self.charges(), [-30, -12, 12, 30])

    def test_an_invoice_with_a_number_or_an_amount_that_is_not_read_whole_is_refused(self):
        self.serve()
        cases = [  # the invoice; the refusal
            # Read as it stands, the reservation is 4711, the product group 2 and the outlet 1.
            (invoice(12, resno=4294971007), (1017, "Subtag ResNo ('4294971007') is not a valid number")),
            (invoice(12, resno=4711).replace("<Productgroup>1<", "<Productgroup>4294967298<"),
             (1015, "Subtag Productgroup ('4294967298') is not a valid number")),
            (invoice(12, resno=4711).replace("<Outlet>1<", "<Outlet>4294967297<"),
             (1011, "Subtag Outlet ('4294967297') is not a valid number")),
            (invoice(12, resno=4711).replace(">12<", ">12abc<"), (1019, "Subtag TotalAmount ('12abc') is not a valid amount")),
            (invoice(12, resno=4711).replace(">12<", ">90071992547409,93<"),
             (1019, "Subtag TotalAmount ('90071992547409,93') is not a valid amount")),
        ]
        for content, refusal in cases:
            with self.subTest(refusal):
                answer = self.till.call("CloseInvoice", content)
                self.assertEqual(answer.error, refusal)
                self.assertNotIn("Reservation", answer.headers)
        self.assertEqual(self.charges(), [])
        self.assertEqual(self.program.query("SELECT Key FROM 'Interface.Config' WHERE Key LIKE 'LastPosting#%'"), [])

    def test_amounts_of_fifteen_digits_balance_to_the_cent(self):
        sales = [element("Item", Type="revenue", TotalAmount=amount, Productgroup=1, TaxClassification=1)
                 for amount in TWELVE_AMOUNTS]
        content = body(*sales, element("Item", Type="payment", TotalAmount=TWELVE_AMOUNTS_SUM, ResNo=4711),
                       Creation="20240701123000", Outlet=1, User=1)
        self.serve()
        self.assertEqual(self.till.call("CloseInvoice", content).success, 0)
        self.assertEqual(self.charges(), sorted(Decimal(amount.replace(",", ".")) for amount in TWELVE_AMOUNTS))
        self.assertEqual(self.interface_errors(), [])

    def test_only_the_last_number_of_each_source_or_outlet_is_a_duplicate(self):
        self.serve()

        def send(amount, function="CloseInvoice", **headers):
            answer = self.till.call(function, invoice(amount, resno=4711), **headers)
            self.assertEqual(answer.success, 0)
            return answer.status, "Duplicated" in answer.headers

        refused = self.till.call("CloseInvoice", invoice(9, resno=99), Transaction=5)
        self.assertEqual((refused.success, refused.headers["Reservation"]), (1017, "99"))
        self.assertEqual(send(1, Transaction=5), (200, False))
        self.assertEqual(send(9, Transaction=5), (200, True))
        self.assertEqual(send(9, "ReOpenInvoice", Transaction=5, Expect=204), (204, True))
        self.assertEqual(send(9, Transaction=5, TransactionSource=None, Outlet=1), (200, False))
        self.assertEqual(send(2, Transaction=5, TransactionSource=2), (200, False))
        self.assertEqual(send(3, Transaction=6), (200, False))
        self.assertEqual(send(4, Transaction=5), (200, False))
        self.assertEqual(self.charges(), [1, 2, 3, 4])

    def test_an_invoice_outlives_a_kill_and_is_known_when_it_comes_again(self):
        self.serve()
        self.pms.go_away()
        request = self.till.request_bytes("CloseInvoice", invoice(12, 30, resno=4711), transaction=7)
        connection = self.connect()
        handle = self.connector.wait_until(lambda: next(iter(self.device.handles), None))
        with self.connector.changing():
            for byte in request:
                self.device.receive(handle, bytes([byte]))
        self.assertEqual(Answer.read(connection).success, 0)
        self.program.kill()

        self.pms.come_back()
        self.serve()
        connection = self.connect()
        connection.sendall(request)
        self.assertEqual(Answer.read(connection).headers["Duplicated"], "1")
        self.assertEqual(self.charges(), [12, 30])

    def test_an_invoice_that_is_not_stored_whole_gets_no_answer_and_may_come_again(self):
        self.serve()
        for round_number, (table, condition) in enumerate(
                [("Interface.Config", "new.Key='LastPosting#1'"), ("Messages", "new.Command LIKE '%<WP>30%'")], 1):
            self.program.query(f"CREATE TRIGGER refuse BEFORE INSERT ON '{table}' WHEN {condition}"
                               " BEGIN SELECT RAISE(ABORT, 'refused'); END")
            connection = self.connect()
            connection.sendall(self.till.request_bytes("CloseInvoice", invoice(12, 30, resno=4711), transaction=7)
                               + self.till.request_bytes("Unknown", "x", transaction=8))
            self.assertEqual(Answer.read(connection).headers["Transaction"], "8")
            self.program.wait_for_output(
                "invoice transaction 7 from source 1 not stored, database is busy (send no response)", round_number)
            self.program.query("DROP TRIGGER refuse")
        self.assertEqual(self.charges(), [])

        self.assertNotIn("Duplicated", self.till.call("CloseInvoice", invoice(12, 30, resno=4711), Transaction=7).headers)
        self.assertEqual(self.charges(), [12, 30])

    def test_a_booked_invoice_is_not_refused_when_it_comes_again_after_its_guest_has_left(self):
        self.serve()
        content = invoice(12, resno=4711)
        self.assertEqual(self.till.call("CloseInvoice", content, Transaction=7).success, 0)
        self.assertEqual(self.charges(), [12])
        self.pms.check_out(4711)
        wait_until(lambda: self.till.call("ValidateReservation", body(ResNo=4711)).success == 1022, "the check-out")

        self.assertEqual(self.till.call("CloseInvoice", content, Transaction=8).success, 1017)
        again = self.till.call("CloseInvoice", content, Transaction=7)
        self.assertEqual((again.success, again.headers.get("Duplicated")), (0, "1"))

    def test_an_invoice_is_not_booked_while_the_last_number_cannot_be_read(self):
        self.serve()
        content = invoice(12, resno=4711)
        self.assertEqual(self.till.call("CloseInvoice", content, Transaction=7).success, 0)
        with self.program.unreadable("LastPosting#1"):
            connection = self.connect()
            connection.sendall(self.till.request_bytes("CloseInvoice", content, transaction=7)
                               + self.till.request_bytes("Unknown", "x", transaction=8))
            self.assertEqual(Answer.read(connection).headers["Transaction"], "8")
        self.assertEqual(self.charges(), [12])

    def test_several_tills_at_once_each_get_their_own_answers(self):
        sources = range(1, 7)
        for source in sources:
            self.pms.add_guest(source, f"20{source}", LN="Guest")
        self.serve()

        def work(source):
            till = HttpTill(self.device.port, source)
            for number in (1, 2, 3):
                for again in ({}, {"Duplicated": "1"}):
                    answer = till.call("CloseInvoice", invoice(number, resno=source), Transaction=number)
                    self.assertEqual(answer.headers, {"Success": "0", "Transaction": str(number),
                                                      "TransactionSource": str(source), **again})

        with ThreadPoolExecutor(len(sources)) as pool:
            list(pool.map(work, sources))
        self.assertEqual([self.charges(source) for source in sources], [[1, 2, 3]] * len(sources))


class HalfRequests(FunctionTest):
    def test_a_till_is_answered_while_stale_half_requests_wait_and_those_end_in_time(self):
        self.serve()
        stale = self.enterContext(socket.socket())  # stands for the connections, which only the connector has
        with self.connector.changing():
            handles = [self.device.add_handle(stale) for _ in range(4200)]
            for handle in handles:
                self.device.receive(handle, b"POST /CloseInv")
        self.program.wait_for_output("receive buffer full", 4200 - 4096)

        request = self.till.request_bytes("CloseInvoice", invoice(5, resno=4711), transaction=1)
        connection = self.connect()
        connection.sendall(request[:20])
        self.program.wait_for_output("receive buffer full", 4201 - 4096)  # the oldest gives way, not the till
        connection.sendall(request[20:])
        self.assertEqual(Answer.read(connection).success, 0)
        self.assertEqual(self.charges(), [5])

        self.connector.wait_until(lambda: not set(handles) & set(self.device.handles), "the half requests to end")
        self.assertEqual(self.program.count("request not complete within "), 4200 - 105)
