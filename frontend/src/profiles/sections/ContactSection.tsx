// The contact section: who the account says it is. Each value shows the
// provider's own words about it as tags, opens the files it came from in
// the source menu, and a phone number shows its country and region.

import { useState, type MouseEvent, type ReactNode } from "react";
import { readSetting, settingKeys } from "../../storage/settings";
import { APPLE_RELAY_DOMAIN, metaBasicInfo } from "../../model/profile/contact";
import { phoneLocation, phoneRun } from "../../model/profile/phoneLocation";
import { formatInZone } from "../../model/returnTime";
import { citationText } from "../../model/sourceRef";
import type { DetailMap, Profile, SourceRef } from "../../model/types";
import { asRecord, emailOf, flattenValues, lowerForm, phoneForm, uniqueValues } from "../../model/values";
import { sourceMenuFiles, useSourceMenu } from "../../tables/SourceMenu";
import { contactEmailGroups, datePart, RELAY_FOLD_AFTER, tagExplanation, tagText, valueTags } from "./contactValues";

export type ValueKind = "name" | "email" | "phone" | "username" | "address";

const keyOf = (value: string, kind: ValueKind) => (kind === "email" ? emailOf(value) : kind === "phone" ? phoneForm(value) : lowerForm(value));

interface ValueContext {
  zone: string;
  fallback?: SourceRef;
  citation: string;
  onMenu: (event: MouseEvent, files: SourceRef[]) => void;
}

/** A value's source citation, or that there is none. */
export const sourceCitation = (source: SourceRef | undefined) => citationText(source) || "Source location unavailable";

function TaggedValue({ value, kind, details, context }: { value: string; kind: ValueKind; details?: DetailMap; context: ValueContext }) {
  const detail = details?.[keyOf(value, kind)];
  const tags = valueTags(detail?.associations ?? []);
  const sources = detail?.sources ?? [];
  const valueHover = sources.length > 0 ? `Sources:\n${sources.join("\n")}` : context.citation;
  const inlineDates = kind === "phone" || kind === "email";
  const tagNodes = tags.map((tag) => {
    const explanation = tagExplanation(tag);
    return (
      <span key={tag} className="value-tag" title={explanation ? `${explanation}\n\n${valueHover}` : valueHover}>
        {tagText(tag, context.zone, inlineDates)}
      </span>
    );
  });
  const onContextMenu = (event: MouseEvent) => context.onMenu(event, sourceMenuFiles([], sources, context.fallback));
  if (kind === "phone") {
    const [first, ...more] = value.split("\n");
    const { prefix, location } = phoneLocation(first);
    const number = phoneRun(first) ?? first;
    const verified = /\(verified on [^)]*\)/i.exec(first)?.[0];
    return (
      <li className="contact-value" title={valueHover} onContextMenu={onContextMenu}>
        <div>
          {prefix && <span className="phone-prefix">{prefix} </span>}
          <span>{number}</span>
          {verified && <span className="phone-verified"> {verified}</span>}
          {location && <span className="phone-location"> {location}</span>}
        </div>
        {(more.length > 0 || tagNodes.length > 0) && (
          <div className="contact-value-more">
            {more.join(" ")} {tagNodes}
          </div>
        )}
      </li>
    );
  }
  return (
    <li className="contact-value" title={valueHover} onContextMenu={onContextMenu}>
      <span>{value}</span>
      {tagNodes.length === 1 && <> {tagNodes[0]}</>}
      {tagNodes.length > 1 && (
        <ul className="value-tags">
          {tagNodes.map((node) => (
            <li key={node.key}>{node}</li>
          ))}
        </ul>
      )}
    </li>
  );
}

function TaggedValues({ values, kind, details, context }: { values: readonly string[]; kind: ValueKind; details?: DetailMap; context: ValueContext }) {
  return (
    <ul className="contact-values">
      {values
        .filter((value) => value.trim() !== "")
        .map((value) => (
          <TaggedValue key={value} value={value} kind={kind} details={details} context={context} />
        ))}
    </ul>
  );
}

function RelayEmails({ relays, details, context }: { relays: string[]; details?: DetailMap; context: ValueContext }) {
  const [open, setOpen] = useState(false);
  if (relays.length <= RELAY_FOLD_AFTER) return <TaggedValues values={relays} kind="email" details={details} context={context} />;
  return (
    <>
      <button type="button" className="link-button" aria-expanded={open} onClick={() => setOpen(!open)}>
        {`${relays.length} private relay emails ${open ? "▴" : "▾"}`}
      </button>
      {open && <TaggedValues values={relays} kind="email" details={details} context={context} />}
    </>
  );
}

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="contact-row">
      <dt>{label}</dt>
      <dd>{children}</dd>
    </div>
  );
}

function DateValue({ text }: { text: string }) {
  const { shown, hover } = datePart(text);
  return <span title={hover}>{shown}</span>;
}

export function ContactSection({ profile, zone, sourcePaths = [] }: { profile: Profile; zone: string; sourcePaths?: readonly string[] }) {
  const contact = profile.contact;
  const menu = useSourceMenu(sourcePaths);
  const context: ValueContext = { zone, fallback: contact.source, citation: sourceCitation(contact.source), onMenu: menu.onContextMenu };
  const inZone = (value: string | undefined) => (value ? formatInZone(value, zone) : undefined);
  const relayDomain = readSetting(settingKeys.relayDomain)?.trim() || APPLE_RELAY_DOMAIN;
  const emails = contactEmailGroups(contact.emails, relayDomain);
  const dates: [string, string | undefined][] = [
    ["DOB", contact.dateOfBirth],
    ["Country", contact.country],
    ["Created", inZone(contact.created)],
    ["Threads Registered", inZone(contact.threadsRegistered)],
    ["Status", contact.status],
    ["Logical ID", contact.whatsappLogicalId],
    ["Service Start Date", inZone(contact.whatsappServiceStartDate)],
  ];
  const connection = contact.whatsappConnectionInfo;
  const connectionLines: [string, string | undefined][] = connection
    ? [
        ["Service start", inZone(connection.serviceStart)],
        ["Device Type", connection.deviceType],
        ["Device OS Build Number", connection.deviceOsBuildNumber],
        ["Connection State", connection.connectionState],
        ["Last seen", inZone(connection.lastSeen)],
        ["Last IP", connection.lastIp],
      ]
    : [];
  const some = (values: readonly string[] | undefined) => (values ?? []).some((value) => value.trim() !== "");
  return (
    <dl className="contact-rows">
      {some(contact.names) && (
        <Row label="Names">
          <TaggedValues values={contact.names} kind="name" details={contact.nameDetails} context={context} />
        </Row>
      )}
      {dates.map(
        ([label, value]) =>
          value && (
            <Row key={label} label={label}>
              {label === "Country" || label === "Status" || label === "Logical ID" ? value : <DateValue text={value} />}
            </Row>
          ),
      )}
      {emails.own.length + emails.relays.length > 0 && (
        <Row label="Emails">
          <TaggedValues values={emails.own} kind="email" details={contact.emailDetails} context={context} />
          <RelayEmails relays={emails.relays} details={contact.emailDetails} context={context} />
        </Row>
      )}
      {some(contact.usernames) && (
        <Row label="Usernames">
          <TaggedValues values={contact.usernames} kind="username" details={contact.usernameDetails} context={context} />
        </Row>
      )}
      {some(contact.gameCenterNames) && <Row label="GameCenter Name">{(contact.gameCenterNames ?? []).join(", ")}</Row>}
      {some(contact.phoneNumbers) && (
        <Row label="Phones">
          <TaggedValues values={contact.phoneNumbers} kind="phone" details={contact.phoneNumberDetails} context={context} />
        </Row>
      )}
      {some(contact.addresses) && (
        <Row label="Addresses">
          <TaggedValues values={contact.addresses} kind="address" details={contact.addressDetails} context={context} />
        </Row>
      )}
      {connectionLines.some(([, value]) => value) && (
        <Row label="Connection Info">
          <div className="connection-snapshot">
            <strong>Live Connection Snapshot</strong>
            {connectionLines.map(([label, value]) => value && <div key={label}>{label === "Last seen" ? <em>{`${label}: ${value}`}</em> : `${label}: ${value}`}</div>)}
          </div>
        </Row>
      )}
      {menu.menu}
    </dl>
  );
}

/** Meta's "BASIC INFO": name, birth date, phones, e-mails and website, each with its sources. */
export function MetaBasicInfo({ profile, sourcePaths = [], zone }: { profile: Profile; zone: string; sourcePaths?: readonly string[] }) {
  const contact = profile.contact;
  const menu = useSourceMenu(sourcePaths);
  const facts = asRecord(profile.raw.meta_account_facts);
  const pages = flattenValues(facts.source_locations);
  const citation = [`Profile source: ${sourceCitation(contact.source)}`, "Field-specific provenance was not recorded for this extraction.", ...pages].join("\n");
  const fallback = contact.source ?? (pages[0] ? { provider: profile.provider, fileName: pages[0] } : undefined);
  const context: ValueContext = { zone, fallback, citation, onMenu: menu.onContextMenu };
  const { names, birth, websites } = metaBasicInfo(profile);
  const some = (values: readonly string[]) => values.some((value) => value.trim() !== "");
  const plain = (values: string[]) => (
    <ul className="contact-values">
      {values.map((value) => (
        <li key={value} className="contact-value" title={citation} onContextMenu={(event) => menu.onContextMenu(event, sourceMenuFiles([], [], fallback))}>
          {value}
        </li>
      ))}
    </ul>
  );
  return (
    <dl className="contact-rows">
      {some(names) && (
        <Row label="Name">
          <TaggedValues values={names} kind="name" details={contact.nameDetails} context={context} />
        </Row>
      )}
      {birth && (
        <Row label="DOB">
          <DateValue text={birth} />
        </Row>
      )}
      {some(contact.phoneNumbers) && (
        <Row label="Phones">
          <TaggedValues values={uniqueValues(contact.phoneNumbers)} kind="phone" details={contact.phoneNumberDetails} context={context} />
        </Row>
      )}
      {some(contact.emails) && (
        <Row label="Emails">
          <TaggedValues values={uniqueValues(contact.emails)} kind="email" details={contact.emailDetails} context={context} />
        </Row>
      )}
      {websites.length > 0 && <Row label="Website">{plain(websites)}</Row>}
      {menu.menu}
    </dl>
  );
}
