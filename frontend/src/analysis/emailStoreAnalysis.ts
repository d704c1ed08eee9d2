// The program's summary of an e-mail store read into plain figures.
import { leadCategoriesOf } from "../exports/report/emailLeads";

export interface DomainCount {
  domain: string;
  count: number;
}

export interface EmailStoreAnalysis {
  total: number;
  uniqueSenders: number;
  uniqueRecipients: number;
  uniquePublicIps: number;
  topDomains: DomainCount[];
  allDomains: DomainCount[];
}

const FAILED = "The e-mail store analysis could not be read.";

const counts = (value: unknown): DomainCount[] =>
  (Array.isArray(value) ? value : []).flatMap((entry) => {
    const e = entry && typeof entry === "object" ? (entry as Record<string, unknown>) : {};
    return typeof e.domain === "string" && typeof e.count === "number" ? [{ domain: e.domain, count: e.count }] : [];
  });

export function readEmailStoreAnalysis(reply: unknown): EmailStoreAnalysis {
  const r = reply && typeof reply === "object" && !Array.isArray(reply) ? (reply as Record<string, unknown>) : {};
  if (r.ok !== true) throw new Error(typeof r.error === "string" ? r.error : FAILED);
  const figure = (name: string) => {
    const value = r[name];
    if (typeof value !== "number" || !Number.isFinite(value)) throw new Error(FAILED);
    return value;
  };
  return {
    total: figure("total"),
    uniqueSenders: figure("unique_senders"),
    uniqueRecipients: figure("unique_recipients"),
    uniquePublicIps: figure("unique_public_ips"),
    topDomains: counts(r.top_domains),
    allDomains: counts(r.all_domains),
  };
}

/** The lead categories the store's domains point to, as the summary and its report say them. */
export function leadCategoriesText(analysis: EmailStoreAnalysis): string {
  const found = leadCategoriesOf(analysis.allDomains.map((d) => d.domain));
  return found.length ? found.join(" | ") : "No lead-category domains detected";
}

/** The summary as its Word report reads it: the figures and domains shown, for the profile named. */
export function emailAnalysisDocument(analysis: EmailStoreAnalysis, profile: string): Record<string, unknown> {
  return {
    profile,
    recordsAnalyzed: analysis.total,
    uniqueSenders: analysis.uniqueSenders,
    uniqueRecipients: analysis.uniqueRecipients,
    uniquePublicIps: analysis.uniquePublicIps,
    leadCategories: leadCategoriesOf(analysis.allDomains.map((d) => d.domain)),
    domains: analysis.topDomains,
  };
}
