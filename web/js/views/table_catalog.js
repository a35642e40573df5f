import { bag, choice, clock, description, flag, number, numberOrAny, range, text, time } from "./table_columns.js";

const PAYMENT_TYPES = [
  [2, "Posted"],
  [4, "Posted with the debtor text"],
  [0, "Payment is not posted"],
  [1, "Receipt is not posted"],
];

const taa = number("TAA", "PMS article (TAA)", { beginsRow: true });
const room = (name, label) => text(name, label, { required: true, trim: true });
const stay = [
  text("RoomName", "Room"),
  text("DisplayName", "Guest", { wide: true }),
  number("ResNo", "Reservation"),
  time("Arrival", "Arrival"),
  time("Departure", "Departure"),
];
const client = number("Client", "Client");

/**
 * The tables, by their entry of the menu. Each has the `key` of its page, its `resource` and a `text` that explains it.
 *   columns   without them, those of the data are shown
 *   access    "edit" (default), "delete" or "read"
 *   id        the column that holds the row id, unless it is "rowid"
 *   listed    a test for the rows to show
 *   unlisted  the server's menu has no key for it
 */
export const TABLES = {
  mapping: [
    {
      key: "mapping-pg",
      title: "Product groups",
      resource: "mappings/productgroup/",
      text: "The PMS article on which the items of a product group are booked.",
      columns: [
        ...range("FromProductGroup", "ToProductGroup", "group"),
        ...range("FromOutlet", "ToOutlet", "outlet"),
        numberOrAny("TaxReference", "Tax reference"),
        numberOrAny("Shift", "Shift"),
        taa,
        description,
      ],
    },
    {
      key: "mapping-payment",
      title: "Payments",
      resource: "mappings/payment/",
      text: "The PMS payment for each way of paying at the till.",
      columns: [
        numberOrAny("Payment", "Payment"),
        numberOrAny("SubPayment", "Sub-payment"),
        ...range("FromOutlet", "ToOutlet", "outlet"),
        number("VantorPayment", "PMS payment"),
        description,
      ],
    },
    {
      key: "mapping-cashregister",
      title: "Cash registers",
      resource: "mappings/cashregister/",
      text: ({ init }) => `The PMS cash register for each ${init?.cashRegister ?? "user"} of the tills.`,
      columns: [
        ...range("FromOriginal", "ToOriginal", "number"),
        numberOrAny("Client", "Client"),
        number("CashRegister", "PMS cash register"),
        description,
      ],
    },
    {
      key: "mapping-device",
      title: "Devices",
      resource: "mappings/device/",
      text: "The PMS article for postings that name a device and no product group.",
      columns: [numberOrAny("Device", "Device"), number("TAA", "PMS article (TAA)"), description],
    },
    {
      key: "mapping-room",
      title: "Rooms",
      resource: "mappings/room/",
      text: "Rooms that have another name at the tills than in the PMS.",
      columns: [room("DeviceRoom", "Room at the till"), room("VantorRoom", "Room in the PMS")],
    },
    {
      key: "mapping-udf",
      title: "User-defined fields",
      resource: "mappings/userdefinedfields/",
      text: "Further guest fields of the PMS that are passed to the tills. A change counts from the next activation.",
      columns: [
        text("Source", "Field in the PMS", { required: true, trim: true, placeholder: "UDF_…" }),
        text("Target", "Field for the tills", { required: true, trim: true }),
        number("Type", "Type", { value: 0 }),
        flag("Active", "Active", { value: 1 }),
      ],
    },
  ],
  pos: [
    {
      key: "pos-outlet",
      title: "Outlets",
      resource: "pos/outlets/",
      text: "The name of each outlet, and the client (hotel) that it belongs to.",
      columns: [number("Outlet", "Outlet"), number("Client", "Client", { value: 1 }), description],
    },
    {
      key: "pos-payment",
      title: "Payments",
      resource: "pos/payments/",
      text: "How the tills' payments are treated. One that is not listed is posted.",
      columns: [number("Payment", "Payment"), choice("PaymentType", "Treatment", PAYMENT_TYPES), description],
    },
    {
      key: "pos-shift",
      title: "Shifts",
      resource: "pos/shifts/",
      text: "The highest shift that covers the time of a receipt counts. Enter a shift across midnight as two rows.",
      columns: [
        number("Shift", "Shift"),
        { ...clock("FromTime", "From"), beginsRow: true },
        clock("ToTime", "To"),
        description,
      ],
    },
    {
      key: "pos-article",
      title: "Articles",
      resource: "pos/articles/",
      unlisted: true,
      text: "The price and the PMS article of what a device reports by number only.",
      columns: [
        number("Device", "Device"),
        number("Article", "Article"),
        text("Charge", "Price", {
          required: true,
          trim: true,
          check: (price) => !/^-?\d+([.,]\d+)?$/.test(price) && "Enter an amount such as 4.50.",
        }),
        number("TAA", "PMS article (TAA)"),
        description,
      ],
    },
  ],
  special: [
    {
      key: "special-room-treatment",
      title: "Room treatments",
      resource: "rooms/treatments/",
      text: "Overrides the PMS on whether a room counts as a guest room.",
      columns: [room("VantorRoom", "Room in the PMS"), flag("IsRoom", "Counts as a guest room")],
    },
  ],
  internal: [
    {
      key: "internal-inhouse",
      title: "Guests in house",
      resource: "internal/inhouse/",
      access: "read",
      text: "The guests that the PMS has reported.",
      columns: [...stay, flag("Master", "Main guest"), flag("CheckOut", "Checked out"), client],
    },
    {
      key: "internal-orders",
      title: "Waiting messages",
      resource: "internal/messages/",
      access: "delete",
      id: "Ref",
      text: "What has not been delivered yet, oldest first.",
      warning: "A posting that is deleted here is never booked.",
      listed: ({ ExecuteTime, TimeStamp }) => TimeStamp && !Number(ExecuteTime),
      columns: [
        number("Ref", "Number"),
        time("TimeStamp", "Queued"),
        text("MessageType", "Kind"),
        number("ResNo", "Reservation"),
        bag("Command", "Content"),
      ],
    },
    {
      key: "internal-posteditems",
      title: "Posted items",
      resource: "internal/posteditems/",
      access: "delete",
      text: "What was booked on guests' bills in the last days.",
      warning: "The booking in the PMS stays.",
      columns: [
        time("TimeStamp", "Posted"),
        text("RoomName", "Room"),
        number("ResNo", "Reservation"),
        number("Quantity", "Quantity"),
        number("Total", "Total"),
        number("VantorRef", "PMS reference"),
        bag("Command", "Content"),
      ],
    },
    {
      key: "internal-forecast",
      title: "Forecast",
      resource: "internal/forecast/",
      access: "read",
      unlisted: true,
      text: "Guests that the PMS expects.",
      columns: [...stay, client],
    },
    {
      key: "internal-extensions",
      title: "Extensions",
      resource: "internal/extensions/",
      access: "delete",
      unlisted: true,
      text: "The telephone extensions that the PMS has reported for the rooms.",
    },
    {
      key: "internal-tablenames",
      title: "Database",
      resource: "internal/tablenames/",
      access: "read",
      unlisted: true,
      text: "The tables and views of data.kiv.",
      columns: [text("name", "Name")],
    },
  ],
};

export function findTable(resource) {
  return Object.values(TABLES)
    .flat()
    .find((table) => table.resource === resource);
}
