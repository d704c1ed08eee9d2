// @vitest-environment node
import { describe, expect, it } from "vitest";
import { leadCategoriesText, readEmailStoreAnalysis } from "./emailStoreAnalysis";

const reply = (extra: Record<string, unknown> = {}) => ({
  ok: true,
  total: 6,
  unique_senders: 4,
  unique_recipients: 1,
  unique_public_ips: 2,
  top_domains: [{ count: 3, domain: "mail.uber.com" }],
  all_domains: [
    { count: 3, domain: "mail.uber.com" },
    { count: 1, domain: "paypal.com" },
    { count: 1, domain: "notuber.com" },
  ],
  ...extra,
});

describe("readEmailStoreAnalysis", () => {
  it("reads the figures and names the lead categories of every domain, subdomains included", () => {
    const analysis = readEmailStoreAnalysis(reply());
    expect(analysis).toMatchObject({ total: 6, uniqueSenders: 4, uniqueRecipients: 1, uniquePublicIps: 2, topDomains: [{ domain: "mail.uber.com", count: 3 }] });
    expect(leadCategoriesText(analysis)).toBe("Ride Share | Finance / Payments");
    expect(leadCategoriesText(readEmailStoreAnalysis(reply({ all_domains: [{ count: 1, domain: "notuber.com" }] })))).toBe("No lead-category domains detected");
  });

  it.each([
    [{ ok: false, error: "Failed to open email store: no such file" }, "Failed to open email store: no such file"],
    [reply({ total: "6" }), "The e-mail store analysis could not be read."],
    [null, "The e-mail store analysis could not be read."],
  ])("refuses %j", (answer, text) => {
    expect(() => readEmailStoreAnalysis(answer)).toThrow(text);
  });
});
