"""A stand-in for a till: it writes receipts into the connector's exchange directory.

    Till(connector).deliver(
        receipt(4711, item("12,50", "Soup"), tip("1,50"), transfer("14,00", resno=11, room="101")),
        receipt(4712, item("3,00", "Coffee"), payment("3,00")))

Further keyword arguments are elements of the file by their own names, such as VD=1 for a void.
"""
from peers.pms import element

FILE_NAME = "POSTINGS.DAT"
CASH = 1


def item(amount, text="", group=1, **fields):
    return element("AT", TA=amount, PT=text, PG=group, **fields)


def tip(amount, text="Tip", **fields):
    return element("AT", TA=amount, PT=text, GT=1, **fields)


def expense(amount, text="Expense", **fields):
    return element("AT", TA=amount, PT=text, XP=1, **fields)


def payment(amount, kind=CASH, **fields):
    return element("PH", TA=amount, PM=kind, **fields)


def transfer(amount, resno, room, **fields):
    return element("PH", TA=amount, RN=resno, RM=room, **fields)


def receipt(invoice, *lines, outlet=1, **fields):
    return element("TH", *lines, **{"TB": 7, "OL": outlet, "IN": invoice, "UN": 3, "TS": 20240701193000, **fields})


def root(*receipts):
    return element("vantor", element("TBS", *receipts))


def document(*roots, encoding="cp1252"):
    """The bytes of a file. It may hold several of these, one after the other."""
    return f'<?xml version="1.0" encoding="{encoding}"?>\r\n{"".join(roots)}\r\n'.encode(encoding)


class Till:
    def __init__(self, connector):
        self.connector = connector

    def deliver(self, *receipts):
        """Returns the bytes of the file."""
        return self.deliver_bytes(document(root(*receipts)))

    def deliver_bytes(self, content):
        """Like a real till, it first waits until its last file has been taken."""
        self.connector.wait_until(lambda: self.connector.read(FILE_NAME) is None, "the last file to be taken")
        self.connector.put(FILE_NAME, content)
        return content
