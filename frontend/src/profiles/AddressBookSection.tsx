// The address book of a phone extraction (and a Google account's contacts):
// a searchable, date-filterable, paged table of contacts where each value
// cites the database, table, column and row it was read from, and a saved
// contact photo opens in the system's picture viewer.

import { useMemo, useState, type MouseEvent } from "react";
import { errorText } from "../util/errorText";
import type { SourceRef } from "../model/types";
import { isRecord } from "../model/values";
import { invokeCommand } from "../shell";
import { DateRangeFilter } from "../tables/DateRangeFilter";
import { boundsSet, boundsTest, daySpan, NO_BOUNDS, type DateBounds } from "../tables/dateBounds";
import { PageBar, usePaging } from "../tables/PageBar";
import { timeValueMs } from "../tables/recordValues";
import { sourceMenuFiles, useSourceMenu } from "../tables/SourceMenu";

/** One phone number, e-mail, address or app identity of a contact. */
export interface ContactValue {
  /** Empty when the return gave none (or "0"). */
  label: string;
  value: string;
  source: { db: string; table: string; column: string; row: string };
}

export interface AddressBookContact {
  name: string;
  organization: string;
  jobTitle: string;
  sourceApp: string;
  notes: string;
  phones: ContactValue[];
  emails: ContactValue[];
  addresses: ContactValue[];
  userIds: ContactValue[];
  modified: string;
  created: string;
  photo: string;
  source: { db: string; table: string; row: string };
}

const text = (value: unknown): string => (typeof value === "string" ? value.trim() : typeof value === "number" && Number.isFinite(value) ? String(value) : "");

function contactValues(list: unknown, owner: AddressBookContact["source"]): ContactValue[] {
  // A Google contact keeps each kind as lines of text.
  const items = typeof list === "string" ? list.split("\n").map((value) => ({ value })) : Array.isArray(list) ? list : [];
  const values: ContactValue[] = [];
  for (const item of items) {
    const entry: Record<string, unknown> = isRecord(item) ? item : { value: item };
    const value = text(entry.value);
    if (!value) continue;
    const label = text(entry.label);
    values.push({
      label: label === "0" ? "" : label,
      value,
      source: { db: text(entry.source_db) || owner.db, table: text(entry.source_table), column: text(entry.source_column), row: text(entry.source_row_id) },
    });
  }
  return values;
}

/** The contact's name: its display name, else first and last name, else its organisation, else "Contact" and its row. */
export function contactName(row: Record<string, unknown>): string {
  const display = text(row.display_name) || text(row.name);
  if (display) return display;
  const joined = [text(row.first_name), text(row.last_name)].filter(Boolean).join(" ");
  if (joined) return joined;
  return text(row.organization) || `Contact ${text(row.row_id) || text(row.source_row_id) || text(row.id)}`.trim();
}

/** A contact of the mobile address book, or of a Google account's contacts. */
export function readContact(row: Record<string, unknown>): AddressBookContact {
  const source = { db: text(row.source_db), table: text(row.source_table), row: text(row.source_row_id) };
  return {
    name: contactName(row),
    organization: text(row.organization),
    jobTitle: text(row.job_title) || text(row.title),
    sourceApp: text(row.source_app),
    notes: text(row.notes),
    phones: contactValues(row.phones, source),
    emails: contactValues(row.emails, source),
    addresses: contactValues(row.addresses, source),
    userIds: contactValues(row.user_ids, source),
    modified: text(row.modified),
    created: text(row.created),
    photo: text(row.thumbnail_data_url),
    source,
  };
}

/** A value's source as its title shows it. */
export function valueSourceText(source: ContactValue["source"]): string {
  return [source.db && `File: ${source.db}`, source.table && `Table: ${source.table}`, source.column && `Column: ${source.column}`, source.row && `Row: ${source.row}`]
    .filter(Boolean)
    .join(" | ");
}

const contactSourceText = (source: AddressBookContact["source"]) =>
  [source.db && `File: ${source.db}`, source.table && `Table: ${source.table}`, source.row && `Row: ${source.row}`].filter(Boolean).join("\n");

export function contactMatches(contact: AddressBookContact, query: string): boolean {
  const needle = query.trim().toLowerCase();
  if (!needle) return true;
  const texts = [contact.name, contact.organization, contact.jobTitle, contact.sourceApp, contact.notes];
  for (const list of [contact.phones, contact.emails, contact.addresses, contact.userIds]) for (const item of list) texts.push(item.value);
  return texts.some((value) => value.toLowerCase().includes(needle));
}

export const contactTime = (contact: AddressBookContact) => timeValueMs(contact.modified || contact.created);

export const NOT_A_PICTURE = "The contact photo is not a picture.";
const PICTURE_DATA_URL = /^data:image\/(png|jpeg|gif|webp|bmp);base64,/i;

/**
 * Writes a contact photo to a new temporary picture named by its type and
 * opens it with the system. The photo comes from the return, so anything but
 * a picture's data URL is refused rather than handed to the system.
 */
export async function openContactPhoto(dataUrl: string, alert: (message: string) => void = (message) => window.alert(message)): Promise<void> {
  const picture = PICTURE_DATA_URL.exec(dataUrl);
  if (!picture) {
    alert(NOT_A_PICTURE);
    return;
  }
  const kind = picture[1].toLowerCase();
  try {
    const temporary = await invokeCommand<string>("create_temp_screenshot_path");
    const path = temporary.replace(/\.png$/i, "") + `.${kind === "jpeg" ? "jpg" : kind}`;
    await invokeCommand("write_data_url_file", { path, dataUrl });
    await invokeCommand("open_with_system", { target: path });
  } catch (failure) {
    alert(errorText(failure));
  }
}

export interface AddressBookSectionProps {
  contacts: readonly Record<string, unknown>[];
  /** Shows a contact's time in the display zone. */
  formatTime: (value: string) => string;
  /** The display zone the date range's bounds are read in. */
  zone: string;
  /** The case's inputs that a value's source file is looked for in. */
  sourcePaths?: readonly string[];
  /** The profile's own source, for values that name no file. */
  fallbackSource?: SourceRef;
}

export function AddressBookSection({ contacts: rows, formatTime, zone, sourcePaths = [], fallbackSource }: AddressBookSectionProps) {
  const contacts = useMemo(() => rows.map(readContact).sort((a, b) => a.name.localeCompare(b.name)), [rows]);
  const [query, setQuery] = useState("");
  const [bounds, setBounds] = useState<DateBounds>(NO_BOUNDS);
  const showBounds = contacts.length > 10;
  const spanOf = () => daySpan(contacts.map(contactTime), zone);
  const shown = useMemo(() => {
    const inBounds = showBounds && boundsSet(bounds) ? boundsTest(bounds, zone) : undefined;
    return contacts.filter((contact) => contactMatches(contact, query) && (!inBounds || inBounds(contactTime(contact))));
  }, [contacts, query, bounds, showBounds, zone]);
  const paging = usePaging(shown.length, JSON.stringify([query, bounds]));
  const sourceMenu = useSourceMenu(sourcePaths);
  const withApps = contacts.some((contact) => contact.sourceApp !== "");
  if (contacts.length === 0) return null;

  const provider = fallbackSource?.provider ?? "mobile_device";
  const openSource = (event: MouseEvent, db: string, ref: Partial<SourceRef> = {}) =>
    sourceMenu.onContextMenu(event, sourceMenuFiles(db ? [{ provider, fileName: db, ...ref }] : [], [], fallbackSource));

  const valueList = (values: ContactValue[]) =>
    values.length === 0
      ? "-"
      : values.map((item, index) => (
          <span
            key={index}
            className="contact-value"
            title={valueSourceText(item.source) || undefined}
            onContextMenu={(event) =>
              openSource(event, item.source.db, { tableName: item.source.table || undefined, fieldName: item.source.column || undefined, rowId: item.source.row || undefined })
            }
          >
            {item.label && <strong>{`${item.label}: `}</strong>}
            {item.value}
          </span>
        ));

  const organisation = (contact: AddressBookContact) => {
    const line = [contact.organization, contact.jobTitle].filter(Boolean).join(" - ");
    return (
      <>
        {line || (contact.notes ? null : "-")}
        {contact.notes && <span className="contact-value">{`Notes: ${contact.notes}`}</span>}
      </>
    );
  };

  const modified = (contact: AddressBookContact) => {
    const time = contact.modified || contact.created;
    return time ? formatTime(time) : "-";
  };

  return (
    <div className="address-book">
      <div className="table-controls">
        <input
          type="search"
          className="section-search"
          aria-label="Search contacts"
          placeholder={withApps ? "Search names, apps, ids, phone numbers, emails, addresses" : "Search names, phone numbers, emails, addresses"}
          value={query}
          onChange={(event) => setQuery(event.target.value)}
        />
        {showBounds && <DateRangeFilter label="Contacts date and time filter" bounds={bounds} onBounds={setBounds} spanOf={spanOf} />}
      </div>
      <PageBar paging={paging} label="Contacts pages" />
      {shown.length === 0 ? (
        <p className="dialog-note">No matching contacts.</p>
      ) : (
        <div className="table-scroll">
          <table className="records contacts">
            <thead>
              <tr>
                <th scope="col">Name</th>
                {withApps && <th scope="col">App</th>}
                <th scope="col">Phone</th>
                <th scope="col">Email</th>
                <th scope="col">Address</th>
                <th scope="col">Organization</th>
                <th scope="col">Modified</th>
              </tr>
            </thead>
            <tbody>
              {paging.slice(shown).map((contact, index) => (
                <tr key={paging.from + index} title={contactSourceText(contact.source) || undefined}>
                  <td
                    className="contact-name"
                    onContextMenu={(event) => openSource(event, contact.source.db, { tableName: contact.source.table || undefined, rowId: contact.source.row || undefined })}
                  >
                    {contact.photo ? (
                      <button type="button" className="link-button" title="Open saved contact photo" onClick={() => void openContactPhoto(contact.photo)}>
                        {contact.name}
                      </button>
                    ) : (
                      contact.name
                    )}
                  </td>
                  {withApps && (
                    <td>
                      <span className="contact-value">{contact.sourceApp || "-"}</span>
                      {contact.userIds.length > 0 && valueList(contact.userIds)}
                    </td>
                  )}
                  <td>{valueList(contact.phones)}</td>
                  <td>{valueList(contact.emails)}</td>
                  <td>{valueList(contact.addresses)}</td>
                  <td>{organisation(contact)}</td>
                  <td>{modified(contact)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
      <PageBar paging={paging} label="Contacts pages" />
      {sourceMenu.menu}
    </div>
  );
}
