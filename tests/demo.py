"""Shows a till's receipts becoming bills in the PMS. Run it through scripts/demo."""
import argparse
import collections
import contextlib
import itertools
import secrets
import signal
import time
from xml.etree import ElementTree

from peers.connector import Connector
from peers.pms import PASSER_BY, Pms
from peers.till import FILE_NAME, Till, item, payment, receipt, tip, transfer
from system.connector_harness import file_device
from system.harness import Program

FOOD, DRINKS = 1, 2
PAYMENTS = {1: "Cash", 2: "Card"}
GUESTS = [(4711, "101", "Anna", "Müller"), (4712, "205", "Sean", "O'Brien")]
RECEIPTS = [
    receipt(1001, item("24,00", "Schnitzel"), item("9,00", "Beer", DRINKS, QU=2, AM="4,50"), tip("3,00"),
            transfer("36,00", 4711, "101")),
    receipt(1002, item("10,00", "Fish & Chips"), item("10,00", "Salad"), item("10,00", "Wine", DRINKS),
            transfer("20,00", 4712, "205"), payment("10,00")),
    receipt(1003, item("3,50", "Coffee", DRINKS), payment("3,50", 2)),
    receipt(1004, item("4,50", "Beer", DRINKS), transfer("4,50", 4711, "101"), VD=1),
]
COLUMN = 50
LOGIN = ("demo", secrets.token_urlsafe(9))


def set_up(program, pms, connector):
    for resno, room, first_name, last_name in GUESTS:
        pms.add_guest(resno, room, FN=first_name, LN=last_name)
    program.set_up(pms)
    program.install_gui()
    program.add_account(*LOGIN)
    program.use_devices(file_device())
    program.configure({"Communicator/Port": connector.port, "Config/RemoteDataPath": connector.remote_path,
                       "Config/ReportXmlError": 1, "PosPosting/TemplateChargesMainText": "$PT",
                       "PosPosting/TemplateChargesAdditionalText": "$IN", "PosPosting/TemplatePaymentsMainText": "$PT",
                       "PosPosting/TemplatePaymentsAdditionalText": "$IN", "PosPosting/GratuitiesAsTAAAlsoInPPL3": 3})
    for kind in PAYMENTS:
        program.query('INSERT INTO "Mappings.Payment" (Payment, SubPayment, FromOutlet, ToOutlet, VantorPayment) '
                      "VALUES (?, 0, 0, 0, ?)", kind, kind)


def line(text, amount):
    return f"  {text:<30}{amount:>10}"


def describe_receipt(text):
    table = ElementTree.fromstring(text)
    yield f"Receipt {table.findtext('IN')}{' (void)' if table.findtext('VD') else ''}"
    for sold in table.iter("AT"):
        yield line(sold.findtext("PT"), sold.findtext("TA"))
    for paid in table.iter("PH"):
        way = f"to room {paid.findtext('RM')}" if paid.findtext("RN") else PAYMENTS[int(paid.findtext("PM"))]
        yield line(f"-> {way}", paid.findtext("TA"))
    yield ""


def money(amount):
    return f"{amount:.2f}".replace(".", ",")


def describe_bills(pms, bookings):
    bills = collections.defaultdict(list)
    for booking in sorted(bookings, key=lambda each: each.request.get("AddText", "")):  # by receipt
        bills[booking.resno].append(booking)
    for resno in sorted(bills, key=lambda number: (number == PASSER_BY, number)):
        guest = pms.guests.get(resno)
        yield f"Room {guest.room}, {guest.flags['FN']} {guest.flags['LN']}" if guest else "Passers-by"
        for booking in bills[resno]:
            request = booking.request
            text = PAYMENTS.get(int(request["MOP"]), "Payment") if booking.is_payment else request.get("Text", "")
            yield line(f"{request.get('AddText', '')} {text}", money(booking.amount))
        yield line("Balance", money(sum(booking.amount for booking in pms.bill(resno))))
        yield ""


def print_columns(left, right):
    for first, second in itertools.zip_longest(left, right, fillvalue=""):
        print(f"{first:<{COLUMN}}{second}".rstrip())


def show_inhouse_file(pms, connector):
    def complete():
        content = connector.read("INHOUSE.DAT") or b""
        return content if content.count(b"<GT>") == len(GUESTS) else None

    pms.synchronise()
    content = connector.wait_until(complete, "INHOUSE.DAT")
    print("\nINHOUSE.DAT tells the till who is in house:\n")
    print(content.decode("cp1252").replace("<GT>", "\n  <GT>").replace("</GTS>", "\n</GTS>"))


def show_receipts(program, pms, connector):
    content = Till(connector).deliver(*RECEIPTS)
    program.wait_for_output("local postings.pms file deleted")
    program.wait_for_empty_queue()
    print()
    print_columns([f"The till's {FILE_NAME}", "", *itertools.chain(*map(describe_receipt, RECEIPTS))],
                  ["The bills in the PMS", "", *describe_bills(pms, pms.bookings)])
    return content


def keep_running(program, pms, connector, content):
    sample = program.directory / "sample.xml"
    sample.write_bytes(content)
    print(f"Orvan keeps running until Ctrl+C; its log is {program.directory / 'orvan.log'}.\n"
          f"Its web GUI is at {program.gui_address} (name: {LOGIN[0]}, password: {LOGIN[1]}).\n"
          f"To book more, edit the sample and drop it into the exchange directory (the same bytes again are set "
          f"aside):\n\n"
          f"    cp {sample} {connector.directory / FILE_NAME}\n")
    booked, reported = len(pms.bookings), 0
    while program.running:
        time.sleep(0.5)
        bookings, errors = pms.bookings[booked:], pms.received("InterfaceError")[reported:]
        print_columns([*describe_bills(pms, bookings), *(f"Reported: {error['Message']}" for error in errors)], [])
        booked, reported = booked + len(bookings), reported + len(errors)


def main():
    parser = argparse.ArgumentParser(prog="scripts/demo", description=__doc__)
    parser.add_argument("--keep", action="store_true", help="stay up for more files, and for the web GUI, until Ctrl+C")
    keep = parser.parse_args().keep
    for stop in signal.SIGINT, signal.SIGTERM:
        signal.signal(stop, signal.default_int_handler)

    with Pms() as pms, Connector() as connector, contextlib.suppress(KeyboardInterrupt):
        program = Program()
        set_up(program, pms, connector)
        print("Starting Orvan between a stand-in connector and a stand-in PMS ...")
        try:
            program.start()
            program.wait_for_output("ksh: enabled")
            show_inhouse_file(pms, connector)
            content = show_receipts(program, pms, connector)
            if keep:
                keep_running(program, pms, connector, content)
        finally:
            if program.running:
                program.stop()
            program.check_sanitizers()


if __name__ == "__main__":
    main()
