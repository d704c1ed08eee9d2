import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, test, vi } from "vitest";
import { installMockShell, type MockShell } from "../shell/mock";
import { AddressBookSection, contactName, NOT_A_PICTURE, openContactPhoto, readContact } from "./AddressBookSection";

let shell: MockShell;
beforeEach(() => {
  shell = installMockShell();
});

const value = (label: string, text: string, row = "7") => ({ label, value: text, source_db: "contacts2.db", source_table: "data", source_column: "data1", source_row_id: row });

const bob = {
  display_name: "Bob Example",
  source_db: "contacts2.db",
  source_table: "raw_contacts",
  source_row_id: "7",
  phones: [value("0", "+15550100002"), value("Mobile", "+15550100003"), value("Work", "  ")],
  emails: [value("Home", "bob@example.org")],
  addresses: [],
  user_ids: [value("WhatsApp", "15550100002@s.whatsapp.net")],
  source_app: "WhatsApp",
  organization: "Harbour Co",
  job_title: "Clerk",
  notes: "met at the dock",
  modified: "2024-03-02T15:04:05Z",
};

const shownRows = () => [...document.querySelectorAll("tbody tr")].map((row) => [...row.children].map((cell) => cell.textContent));

function book(contacts: Record<string, unknown>[], zone = "UTC") {
  return (
    <AddressBookSection
      contacts={contacts}
      zone={zone}
      formatTime={(time) => `shown ${time}`}
      sourcePaths={["/cases/phone"]}
      fallbackSource={{ provider: "mobile_device", fileName: "report.xml" }}
    />
  );
}

describe("the contact's name", () => {
  test.each<[string, Record<string, unknown>, string]>([
    ["the display name", { display_name: " Ann ", first_name: "A", organization: "Org" }, "Ann"],
    ["first and last name", { first_name: "Ann", last_name: "Lee", organization: "Org" }, "Ann Lee"],
    ["a last name alone", { last_name: "Lee" }, "Lee"],
    ["only an organisation", { organization: "Harbour Co" }, "Harbour Co"],
    ["nothing but a row id", { row_id: "42" }, "Contact 42"],
    ["nothing at all", {}, "Contact"],
    ["a Google contact's name", { name: "Gail Google" }, "Gail Google"],
  ])("is %s", (_, row, name) => {
    expect(contactName(row)).toBe(name);
  });
});

test("a Google contact's lines of values are read as unlabelled values, its title as the job title", () => {
  const contact = readContact({ name: "Gail", phones: "+15550100009\n\n+15550100010", emails: "g@example.org", title: "Chief", source: "Contacts.vcf" });
  expect(contact.phones.map((p) => [p.label, p.value])).toEqual([
    ["", "+15550100009"],
    ["", "+15550100010"],
  ]);
  expect(contact.jobTitle).toBe("Chief");
});

describe("the address book", () => {
  test("lists contacts by name with their values, labels (none for '0'), sources and organisation", () => {
    render(book([bob, { organization: "Acme Ltd", source_app: "" }, { first_name: "Ann", created: "2024-01-01T00:00:00Z" }]));
    expect(screen.getAllByRole("columnheader").map((h) => h.textContent)).toEqual(["Name", "App", "Phone", "Email", "Address", "Organization", "Modified"]);
    expect(shownRows()).toEqual([
      ["Acme Ltd", "-", "-", "-", "-", "Acme Ltd", "-"],
      ["Ann", "-", "-", "-", "-", "-", "shown 2024-01-01T00:00:00Z"],
      [
        "Bob Example",
        "WhatsAppWhatsApp: 15550100002@s.whatsapp.net",
        "+15550100002Mobile: +15550100003",
        "Home: bob@example.org",
        "-",
        "Harbour Co - ClerkNotes: met at the dock",
        "shown 2024-03-02T15:04:05Z",
      ],
    ]);
    const phone = screen.getByText("+15550100002");
    expect(phone.title).toBe("File: contacts2.db | Table: data | Column: data1 | Row: 7");
    expect(within(screen.getByText("+15550100003")).getByText("Mobile:").tagName).toBe("STRONG");
    expect(phone.closest("tr")!.title).toBe("File: contacts2.db\nTable: raw_contacts\nRow: 7");
    expect(screen.getByRole("searchbox").getAttribute("placeholder")).toBe("Search names, apps, ids, phone numbers, emails, addresses");
  });

  test("without source apps there is no App column and the search says less", () => {
    render(book([{ display_name: "Ann" }]));
    expect(screen.queryByRole("columnheader", { name: "App" })).toBeNull();
    expect(screen.getByRole("searchbox").getAttribute("placeholder")).toBe("Search names, phone numbers, emails, addresses");
  });

  test("the search finds any value of a contact and goes back to the first page", () => {
    const many = Array.from({ length: 25 }, (_, i) => ({ display_name: `Person ${String(i).padStart(2, "0")}` }));
    render(book([...many, bob]));
    fireEvent.click(screen.getAllByRole("button", { name: "Next" })[0]);
    expect(shownRows()[0][0]).toBe("Person 09");
    const search = screen.getByRole("searchbox", { name: "Search contacts" });
    for (const text of ["harbour", "CLERK", "whatsapp.net", "dock", "+15550100003", "BOB@"]) {
      fireEvent.change(search, { target: { value: text } });
      expect(shownRows().map((row) => row[0])).toEqual(["Bob Example"]);
    }
    fireEvent.change(search, { target: { value: "person" } });
    expect(shownRows()[0][0]).toBe("Person 00");
    expect(screen.getAllByText("Showing 1-10 of 25")).toHaveLength(2);
  });

  test("the date range is offered past 10 contacts and reads modified, else created, in the zone; undated contacts leave once a bound is set", async () => {
    const dated = (i: number) => ({ display_name: `C${String(i).padStart(2, "0")}`, created: `2024-01-${String(i + 1).padStart(2, "0")}T03:00:00Z` });
    const ten = Array.from({ length: 10 }, (_, i) => dated(i));
    const { rerender } = render(book(ten));
    expect(screen.queryByRole("group", { name: "Contacts date and time filter" })).toBeNull();
    expect(screen.queryAllByRole("group", { name: "Contacts pages" })).toHaveLength(0);
    rerender(book([...ten, { display_name: "Undated" }, { display_name: "Moved", created: "2023-01-01T00:00:00Z", modified: "2024-01-02T04:00:00Z" }], "America/New_York"));
    const range = screen.getByRole("group", { name: "Contacts date and time filter" });
    expect(screen.getAllByRole("group", { name: "Contacts pages" })).toHaveLength(2);
    fireEvent.click(within(range).getByRole("button", { name: /^End: / }));
    const dialog = screen.getByRole("dialog", { name: "End date and time" });
    // 2024-01-01 23:59:59 in New York is 04:59:59 UTC on 2 January.
    fireEvent.change(within(dialog).getByLabelText("End date and time: date"), { target: { value: "2024-01-01" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "OK" }));
    expect(shownRows().map((row) => row[0])).toEqual(["C00", "C01", "Moved"]);
  });
});

describe("the contact photo", () => {
  test.each<[string, string]>([
    ["png", ".png"],
    ["jpeg", ".jpg"],
    ["webp", ".webp"],
  ])("a %s photo is written by its type through the temporary picture file and opened with the system", async (kind, extension) => {
    shell.handle("create_temp_screenshot_path", () => "/tmp/zarvo-1000/zarvo-screenshot-17.png");
    shell.handle("write_data_url_file", (args) => args.path);
    shell.handle("open_with_system", () => null);
    const alert = vi.fn();
    const dataUrl = `data:image/${kind};base64,iVBORw0KGgo=`;
    await openContactPhoto(dataUrl, alert);
    const path = `/tmp/zarvo-1000/zarvo-screenshot-17${extension}`;
    expect(shell.callsOf("write_data_url_file")).toEqual([{ path, dataUrl }]);
    expect(shell.callsOf("open_with_system")).toEqual([{ target: path }]);
    expect(alert).not.toHaveBeenCalled();
  });

  test.each([
    "data:image/svg+xml;base64,PHN2Zz48L3N2Zz4=",
    "data:text/html;base64,PGI+aGk8L2I+",
    "data:image/png,notbase64",
    "https://example.org/photo.png",
    " data:image/png;base64,iVBORw0KGgo=",
  ])("%s is refused with an alert and nothing is written", async (dataUrl) => {
    const alert = vi.fn();
    await openContactPhoto(dataUrl, alert);
    expect(alert).toHaveBeenCalledWith(NOT_A_PICTURE);
    expect(shell.callsOf("create_temp_screenshot_path")).toEqual([]);
    expect(shell.callsOf("write_data_url_file")).toEqual([]);
  });

  test("a failed write is shown in an alert and nothing is opened", async () => {
    shell.handle("create_temp_screenshot_path", () => "/tmp/zarvo-screenshot-1.png");
    shell.handle("write_data_url_file", () => {
      throw "Failed to write screenshot file: No space left on device";
    });
    const alert = vi.fn();
    await openContactPhoto("data:image/png;base64,iVBORw0KGgo=", alert);
    expect(alert).toHaveBeenCalledWith("Failed to write screenshot file: No space left on device");
    expect(shell.callsOf("open_with_system")).toEqual([]);
  });

  test("the name of a contact with a photo is its button", async () => {
    shell.handle("create_temp_screenshot_path", () => "/tmp/zarvo-screenshot-2.png");
    shell.handle("write_data_url_file", (args) => args.path);
    shell.handle("open_with_system", () => null);
    render(book([{ ...bob, thumbnail_data_url: "data:image/gif;base64,R0lGOD" }]));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Bob Example" })));
    expect(screen.getByRole("button", { name: "Bob Example" }).title).toBe("Open saved contact photo");
    expect(shell.callsOf("open_with_system")).toEqual([{ target: "/tmp/zarvo-screenshot-2.gif" }]);
  });
});

test("a value's right-click opens the database it was read from", async () => {
  shell.handle("open_provenance_source", () => "/cases/phone/contacts2.db");
  render(book([bob]));
  fireEvent.contextMenu(screen.getByText("bob@example.org"));
  await act(async () => fireEvent.click(screen.getByRole("menuitem", { name: "Open Source File" })));
  expect(shell.callsOf("open_provenance_source")).toEqual([{ fileName: "contacts2.db", sourcePaths: ["/cases/phone"] }]);
});
