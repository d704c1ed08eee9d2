import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { profileOf } from "../../test-fixtures/profile";
import { ContactSection } from "./ContactSection";
import { datePart, tagText } from "./contactValues";

const relays = (n: number) => Array.from({ length: n }, (_, i) => `r${i}@privaterelay.appleid.com`);

function show(contact: Record<string, unknown>, provider = "google") {
  const profile = profileOf({ provider, contact: { names: [], usernames: [], emails: [], phoneNumbers: [], addresses: [], ...contact } });
  return render(<ContactSection profile={profile} zone="UTC" />);
}

describe("ContactSection", () => {
  it("shows phones with their country prefix and location", () => {
    show({ phoneNumbers: ["+44 20 7946 0000", "(416) 555-0100"] });
    const phones = screen.getAllByRole("listitem");
    expect(phones[0].textContent).toBe("+44 20 7946 0000 United Kingdom");
    expect(phones[1].textContent).toBe("+1 (416) 555-0100 Canada / Ontario");
  });

  it.each([
    [5, false],
    [6, true],
  ])("folds %i relay addresses: %s", (count, folded) => {
    show({ emails: ["own@example.com", ...relays(count)] }, "apple");
    const items = () => screen.getAllByRole("listitem").map((item) => item.textContent);
    if (!folded) {
      expect(items()).toEqual(["own@example.com", ...relays(count)]);
      return;
    }
    expect(items()).toEqual(["own@example.com"]);
    fireEvent.click(screen.getByRole("button", { name: `${count} private relay emails ▾` }));
    expect(items()).toEqual(["own@example.com", ...relays(count)]);
    expect(screen.getByRole("button", { name: `${count} private relay emails ▴` })).toBeTruthy();
  });

  it("shows associations as tags with their explanations, without 'observed'", () => {
    show({
      emails: ["a@example.com"],
      emailDetails: { "a@example.com": { associations: ["observed", "account email", "recovery email"], sources: ["subscriber.txt"] } },
    });
    const item = screen.getAllByRole("listitem")[0];
    const tags = within(item).getAllByText(/Named in record|recovery email/);
    expect(tags.map((tag) => tag.textContent)).toEqual(["Named in record", "recovery email"]);
    expect(tags[1].getAttribute("title")).toBe("Listed as the recovery address in the subscriber info.\n\nSources:\nsubscriber.txt");
    expect(screen.queryByText("observed")).toBeNull();
  });

  it("shows rows in order and dates by their date part", () => {
    show({ names: ["Alice"], created: "2021-03-04T05:06:07Z", dateOfBirth: "1/2/1990", status: "Active" });
    expect([...document.querySelectorAll("dt")].map((dt) => dt.textContent)).toEqual(["Names", "DOB", "Created", "Status"]);
    const created = screen.getByText("March 4, 2021");
    expect(created.getAttribute("title")).toBe("March 4, 2021, 5:06:07 AM UTC");
  });
});

describe("contact texts", () => {
  it.each([
    ["2020-01-02T03:04:05+00:00", "2020-01-02", "2020-01-02T03:04:05 UTC"],
    ["1/2/1990", "1/2/1990", "1/2/1990"],
    ["unknown", "unknown", "unknown"],
  ])("date part of %s", (text, shown, hover) => {
    expect(datePart(text)).toEqual({ shown, hover });
  });

  it("writes a tag's dates in the display zone", () => {
    expect(tagText("verified 2020-01-02T15:00:00Z", "America/New_York")).toBe("verified January 2, 2020, 10:00:00 AM EST");
    expect(tagText("verified 2020-01-02T15:00:00Z", "America/New_York", true)).toBe("verified January 2, 2020");
    expect(tagText("added 2020-01-02", "America/Los_Angeles")).toBe("added January 2, 2020");
  });
});
