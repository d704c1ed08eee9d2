// The billing profiles of an account: how it pays, one row per payment
// instrument, with only the columns some profile fills.

import { useMemo, useState, type ReactNode } from "react";
import { billingHoldsData } from "../../model/profile/billing";
import { formatInZone, tableMillis } from "../../model/returnTime";
import type { BillingProfile, Profile } from "../../model/types";
import { RecordTable, type RecordTableColumn } from "../../tables/RecordTable";
import { sourceCitation } from "./ContactSection";

const blank = (value: string | undefined) => value === undefined || value.trim() === "";

/** "<a> - <b>" on two lines, "<a> -" and "<b>". */
export function twoLineRange(text: string): ReactNode {
  const cut = text.indexOf(" - ");
  if (cut < 0) return text;
  return (
    <>
      {`${text.slice(0, cut)} -`}
      <br />
      {text.slice(cut + 3)}
    </>
  );
}

function accountNumber(billing: BillingProfile): string | undefined {
  if (!blank(billing.last4)) return billing.last4;
  const number = billing.accountNumber;
  if (blank(number)) return undefined;
  const digits = number!.replace(/\D/g, "");
  return digits.length >= 4 ? digits.slice(-4) : number;
}

const holder = (b: BillingProfile) => [b.accountHolderName, b.billingName, b.recipient].find((v) => !blank(v));

interface BillingColumn {
  label: string;
  width: number;
  value: (b: BillingProfile) => string | undefined;
  lines?: (text: string) => ReactNode;
  render?: (b: BillingProfile) => ReactNode;
}

/** The columns a provider's billing shows, before those no profile fills are dropped. */
export function billingColumns(provider: string, zone: string): BillingColumn[] {
  const addressed = provider === "apple" || provider === "meta";
  const columns: (BillingColumn | false)[] = [
    { label: "Created Date(s)", width: 140, value: (b) => (blank(b.dateAdded) ? undefined : formatInZone(b.dateAdded, zone)), lines: twoLineRange },
    { label: "Account Holder", width: 150, value: holder },
    { label: "Issuing Bank", width: 180, value: (b) => b.issuingBank },
    {
      label: "Phones",
      width: 150,
      value: (b) => b.phoneNumbers.filter((p) => !blank(p)).join("\n") || undefined,
      render: (b) =>
        b.phoneNumbers
          .filter((p) => !blank(p))
          .map((phone) => (
            <div key={phone} title={sourceCitation(b.source)}>
              {phone}
            </div>
          )),
    },
    {
      label: "Card",
      width: 120,
      value: (b) => (b.recordType?.trim().toLowerCase() === "profile" ? "Billing Profile" : [b.cardType, b.recordType].find((v) => !blank(v))),
    },
    { label: "Account Number", width: 105, value: accountNumber },
    { label: "Prepaid", width: 90, value: (b) => b.prepaid },
    { label: "Payment Method", width: 145, value: (b) => b.paymentMethod },
    { label: "Provider", width: 120, value: (b) => b.provider },
    { label: "Amount", width: 105, value: (b) => b.amount },
    { label: "Transaction ID", width: 170, value: (b) => b.transactionId },
    { label: "Billing Name", width: 140, value: (b) => [b.billingName, b.recipient].find((v) => !blank(v)) },
    addressed && {
      label: "Billing Address",
      width: 250,
      value: (b) => b.billingAddress,
      lines: (text) => {
        const cut = text.indexOf(",");
        return cut < 0 ? (
          text
        ) : (
          <>
            {text.slice(0, cut + 1)}
            <br />
            {text.slice(cut + 1).trim()}
          </>
        );
      },
    },
    { label: "Expiration", width: 110, value: (b) => b.expiration, lines: twoLineRange },
    provider !== "apple" &&
      provider !== "google" && {
        label: "Profile / Product",
        width: 140,
        value: (b) => [b.profileId, b.product].filter((v) => !blank(v)).join(" / ") || undefined,
      },
  ];
  return columns.filter((column): column is BillingColumn => column !== false);
}

export function BillingSection({ profile, zone }: { profile: Profile; zone: string }) {
  const [query, setQuery] = useState("");
  const held = useMemo(() => profile.billingProfiles.filter(billingHoldsData), [profile.billingProfiles]);
  const rows = useMemo(() => {
    const lower = query.trim().toLowerCase();
    return lower ? held.filter((b) => JSON.stringify(b).toLowerCase().includes(lower)) : held;
  }, [held, query]);
  const columns = useMemo((): RecordTableColumn<BillingProfile>[] => {
    const addressed = profile.provider === "apple" || profile.provider === "meta";
    return billingColumns(profile.provider, zone)
      .filter((column) => held.some((b) => !blank(column.value(b))))
      .map((column) => ({
        label: column.label,
        width: column.width,
        value: (b: BillingProfile) => column.value(b) ?? "",
        filter: column.label !== "Created Date(s)",
        render: (b: BillingProfile) => {
          const text = column.value(b);
          const citation = b.source ? sourceCitation(b.source) : undefined;
          const title = column.label === "Created Date(s)" && addressed && !citation ? "Observed created/date-added values in source billing records" : citation;
          if (blank(text)) return "-";
          return <span title={title}>{column.render ? column.render(b) : column.lines ? column.lines(text!) : text}</span>;
        },
      }));
  }, [held, profile.provider, zone]);
  const minWidth = columns.reduce((sum, column) => sum + Number(column.width), 0);
  if (held.length === 0) return <p className="dialog-note">No billing profiles found.</p>;
  return (
    <>
      <input type="search" aria-label="Search billing profiles" placeholder="Search billing profiles" value={query} onChange={(e) => setQuery(e.target.value)} />
      {rows.length === 0 ? (
        <p className="dialog-note">No billing profiles found.</p>
      ) : (
        <div style={{ minWidth }}>
          <RecordTable title="Billing profiles" rows={rows} columns={columns} zone={zone} time={(b) => tableMillis(b.dateAdded)} timeLabel="Created Date(s)" hoverOn="first" />
        </div>
      )}
    </>
  );
}
