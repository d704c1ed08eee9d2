// Lead categories of e-mail evidence: well-known senders whose mail says
// where an account holder travels, eats, stays, pays or is expected.
import type { EmailEvidenceRecord } from "../../model/types";

export const LEAD_CATEGORIES: readonly (readonly [string, readonly string[]])[] = [
  ["Ride Share", ["uber.com", "lyft.com", "curb.com", "via.com"]],
  ["Food Delivery / Grocery", ["doordash.com", "grubhub.com", "ubereats.com", "postmates.com", "instacart.com", "seamless.com", "gopuff.com", "shipt.com"]],
  [
    "Travel / Airlines",
    [
      "delta.com",
      "united.com",
      "aa.com",
      "southwest.com",
      "jetblue.com",
      "alaskaair.com",
      "spirit.com",
      "flyfrontier.com",
      "expedia.com",
      "priceline.com",
      "kayak.com",
      "orbitz.com",
    ],
  ],
  ["Lodging / Short-Term Rentals", ["airbnb.com", "vrbo.com", "booking.com", "hotels.com", "marriott.com", "hilton.com", "ihg.com", "hyatt.com", "choicehotels.com"]],
  ["Vehicle Rentals", ["hertz.com", "avis.com", "enterprise.com", "budget.com", "nationalcar.com", "alamo.com", "turo.com", "zipcar.com"]],
  [
    "Finance / Payments",
    ["paypal.com", "venmo.com", "cash.app", "squareup.com", "zellepay.com", "chase.com", "bankofamerica.com", "wellsfargo.com", "capitalone.com", "citi.com", "coinbase.com"],
  ],
  ["Possible Finance", ["stripe.com", "affirm.com", "klarna.com", "afterpay.com", "chime.com", "sofi.com", "robinhood.com", "binance.com"]],
  [
    "Social / Messaging Alerts",
    ["facebookmail.com", "instagram.com", "snapchat.com", "tiktok.com", "x.com", "twitter.com", "discord.com", "whatsapp.com", "telegram.org", "linkedin.com"],
  ],
  ["Appointments / Scheduling", ["calendly.com", "zocdoc.com", "opentable.com", "resy.com", "acuityscheduling.com", "mindbodyonline.com", "vagaro.com"]],
];

const ADDRESS = /[^\s<>"',;:()[\]]+@([a-z0-9.-]+\.[a-z]{2,})/gi;

function recordDomains(record: Pick<EmailEvidenceRecord, "domains" | "allEmails" | "from" | "to" | "subject" | "details">): Set<string> {
  const domains = new Set(record.domains.map((domain) => domain.trim().toLowerCase()).filter(Boolean));
  for (const text of [...record.allEmails, record.from, record.to, record.subject, record.details]) {
    if (!text) continue;
    for (const match of text.matchAll(ADDRESS)) domains.add(match[1].toLowerCase());
  }
  return domains;
}

const belongs = (domain: string, sender: string) => domain === sender || domain.endsWith(`.${sender}`);

/** The categories whose sender domains occur in the records, in category order. */
export function leadCategories(records: readonly Pick<EmailEvidenceRecord, "domains" | "allEmails" | "from" | "to" | "subject" | "details">[]): string[] {
  const found = new Set<string>();
  for (const record of records) for (const domain of recordDomains(record)) found.add(domain);
  return leadCategoriesOf(found);
}

/** The categories whose sender domains are among the given domains, in category order. */
export function leadCategoriesOf(domains: Iterable<string>): string[] {
  const found = [...domains].map((domain) => domain.trim().toLowerCase());
  return LEAD_CATEGORIES.filter(([, senders]) => found.some((domain) => senders.some((sender) => belongs(domain, sender)))).map(([name]) => name);
}

/** The most frequent domains of the records (each counted once per record), most frequent first, ties by name. */
export function topDomains(records: readonly Pick<EmailEvidenceRecord, "domains" | "allEmails" | "from" | "to" | "subject" | "details">[], limit: number): [string, number][] {
  const counts = new Map<string, number>();
  for (const record of records) for (const domain of recordDomains(record)) counts.set(domain, (counts.get(domain) ?? 0) + 1);
  return [...counts].sort((a, b) => b[1] - a[1] || a[0].localeCompare(b[0])).slice(0, limit);
}
