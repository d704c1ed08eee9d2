// The record groups of an Apple return, in the order the page shows them,
// with their columns; and the forms their device and backup values take.

import { readableModelText } from "../../model/profile/deviceNames";
import { tableDisplay } from "../../model/returnTime";
import { flattenValues } from "../../model/values";
import type { SectionRow } from "../../tables/RecordSection";
import type { RecordListSpec } from "./StoredRecordSection";

export const APPLE_TIME_KEYS = [
  "time",
  "created",
  "modified",
  "received",
  "start",
  "end",
  "last_seen",
  "last_interaction",
  "last_modified",
  "registered",
  "added",
  "last_backup",
  "closed",
  "last_opened",
  "apple_id_created",
  "icloud_created",
  "period_start",
  "period_end",
];

const GROUPS: [string, string, string][] = [
  [
    "apple_account_facts",
    "APPLE ACCOUNT DETAILS",
    "apple_id=Apple Account; account_status=Status; account_type=Account type; advanced_data_protection=Advanced Data Protection; family_sharing=Family Sharing; person_type=Person type; age_category=Age category; country=Country; language=Language; time_zone=Time zone; apple_id_created=Account created; icloud_created=iCloud created",
  ],
  ["apple_icloud_features", "ICLOUD FEATURES", "feature=Feature; used=Used"],
  ["apple_return_categories", "WHAT APPLE PRODUCED", "category=Category; status=Status; records=Records; period_start=From; period_end=To; period=Period; detail=Detail"],
  [
    "apple_facetime_logs",
    "FACETIME INVITATIONS",
    "time=Time; request=Request; source_handle=From; recipient_handle=To; ip=IP address; country=IP country; hardware=Hardware; os_version=OS version; linked_user=Linked user",
  ],
  [
    "apple_ids_lookups",
    "IMESSAGE AND FACETIME LOOKUPS",
    "time=Time; service=Service; lookup_handle=Handle looked up; source_handle=From; call_type=Call type; lookup_devices=Devices found; account=Account; ip=IP address; country=IP country; hardware=Hardware; os_version=OS version; serial_number=Serial number; linked_user=Linked user",
  ],
  ["apple_icloud_logs", "ICLOUD SERVICE LOGS", "time=Time; service=Service; device=Device and OS; ip=IP address; ip_attributable=IP attributable"],
  ["apple_mail_logs", "ICLOUD MAIL LOGS", "time=Time; type=Type; sender=Sender; recipient=Recipient; service=Service; device=Device; ip=IP address; uuid=UUID"],
  ["apple_sign_in_with_apple", "SIGN IN WITH APPLE", "time=Signed in; app=App; relay_address=Private relay address"],
  [
    "apple_support_cases",
    "APPLE SUPPORT CASES",
    "time=Added; case_id=Case; note_number=Note; title=Case title; note=Note text; status=Status; serial_number=Serial number; case_type=Case type; closed=Closed; email=Email; phone=Phone; country=Country",
  ],
  [
    "apple_ams_activity",
    "AMS DOWNLOAD / UPDATE ACTIVITY",
    "time=Time; application_name=Application name; client_name=Client / service; device_guid=Device GUID / UDID; device_model=Hardware; ip=IP address; purchase_id=Purchase item ID; asset_description=Asset type",
  ],
  ["apple_signons", "APPLE SIGN-ON ACTIVITY", "time=Time; service=Service; result=Result; account=Account; ip=IP address; device_guid=Device GUID / UDID"],
  [
    "apple_billing",
    "APPLE BILLING AND TRANSACTIONS",
    "time=Time; record_type=Record type; name=Billing name; payment_method=Payment method; last_four=Last four; expiration=Card expiry; bank=Bank; issuer_country=Issuer country; amount=Amount; currency=Currency; subscription=Subscription; content_group=Content; gift_card=Gift card; order_id=Order ID; purchase_id=Purchase item ID; store_front=Storefront; platform=Platform; os_version=OS version; client_version=Client version; device_guid=Device GUID / UDID; ip=IP address; address=Billing address",
  ],
  [
    "apple_notes",
    "APPLE NOTES",
    "modified=Modified; created=Created; title=Title; text=Note text; snippet=Snippet; folder=Folder; pinned=Pinned; attachments=Attachments; deleted=Deleted; expunged=Expunged; device_id=Device ID; record_id=Record ID",
  ],
  [
    "apple_reminders",
    "ICLOUD REMINDERS",
    "created=Created; modified=Modified; title=Reminder; list=List; completed=Completed; flagged=Flagged; priority=Priority; place=Place; proximity=When; latitude=Latitude; longitude=Longitude; radius_metres=Radius (m); deleted=Deleted",
  ],
  [
    "apple_drive",
    "ICLOUD DRIVE METADATA",
    "modified=Modified; created=Created; last_opened=Last opened; name=Name; record_type=Type; size=Bytes; deleted=Deleted; zone=App / container; device_id=Editor device ID; record_id=Document ID",
  ],
  ["apple_photo_albums", "ICLOUD PHOTO ALBUMS", "name=Album; created=Created; modified=Modified; deleted=Deleted"],
  [
    "apple_backup_devices",
    "ICLOUD BACKUP DEVICES",
    "device_name=Device name; model=Model; serial_number=Serial number; product_type=Product type; last_backup=Last backup; backups=Backups; backup_enabled=Backup enabled",
  ],
  [
    "apple_backup_snapshots",
    "ICLOUD BACKUP SNAPSHOTS",
    "device_name=Device; ios_version=iOS; build=Build; reason=Reason code; backup_type=Type code; bytes=Bytes; created=Record created; modified=Record modified",
  ],
  ["apple_backup_apps", "APPS IN ICLOUD BACKUP", "app=App; kind=Kind; domain=Backup domain"],
  [
    "apple_interactions",
    "DEVICE INTERACTION GRAPH",
    "time=Time; direction=Direction; contact=Contact; contact_identifier=Identifier; app=App; mechanism=Mechanism; group_name=Group; recipient_count=Recipients; source_db=Source database",
  ],
  [
    "apple_calendar_events",
    "CALENDAR",
    "start=Start; end=End; all_day=All day; summary=Event; calendar=Calendar; location=Location; address=Address; latitude=Latitude; longitude=Longitude; attendees=Attendees; repeats=Repeats; description=Notes; source_db=Source",
  ],
  ["apple_backup_notes", "DEVICE NOTES", "modified=Modified; created=Created; kind=Record type; title=Title; snippet=Snippet; deleted=Deleted; source_db=Source database"],
  [
    "apple_device_accounts",
    "DEVICE ACCOUNTS",
    "account=Account; service=Service; description=Description; added=Added; active=Active; authenticated=Authenticated; properties=Properties; source_db=Source database",
  ],
  [
    "apple_browsing_domains",
    "DEVICE BROWSING DOMAINS",
    "last_seen=Last seen; domain=Domain; user_interacted=User interacted; last_interaction=Last interaction; prevalent=Prevalent; source_db=Source database",
  ],
  ["apple_bookmarks", "BOOKMARKS", "title=Title; url=URL; folder=Folder; created=Created; last_modified=Modified; deleted=Deleted; source_db=Source"],
  ["apple_geofences", "DEVICE GEOFENCES", "registered=Registered; name=Fence; app=App; radius_metres=Radius (m); on_behalf_of=On behalf of; source_db=Source database"],
  ["apple_indexed_databases", "WEB APPLICATION DATABASES", "database=Database; object_stores=Object stores; origin=Origin (hashed); source_db=Source database"],
  ["apple_web_storage", "WEB STORAGE", "looks_like=Looks like; key=Key; value=Value; origin=Origin (hashed); source_db=Source database"],
  ["apple_backup_scan", "APPLE BACKUP SCAN", "kind=Artifact type; count=Count; status=Status; source=Source"],
  [
    "apple_backup_email",
    "BACKUP MAIL SYNC METADATA",
    "received=Received; message_id=Message reference; mailbox=Mailbox; conversation_id=Conversation ID; content_synced=Content synced flag; record_type=Record type",
  ],
];

export const APPLE_GROUP_SPECS: readonly RecordListSpec[] = GROUPS.map(([field, title, columns]) => ({
  field,
  title,
  columns: columns.split("; ").map((pair) => pair.split("=") as [string, string]),
  timeKeys: APPLE_TIME_KEYS,
}));

const MODEL_KEYS = ["hardware", "device_model", "device", "model", "product_type"];

/** A row with its device model codes named and its list of backup times shown in the zone. */
export function appleRow(row: SectionRow, zone: string): SectionRow {
  let shaped: SectionRow | undefined;
  const set = (key: string, value: unknown) => {
    shaped ??= { ...row };
    shaped[key] = value;
  };
  for (const key of MODEL_KEYS) {
    const value = row[key];
    if (typeof value !== "string") continue;
    const named = readableModelText(value);
    if (named !== value) set(key, named);
  }
  const backups = flattenValues(row.backups).flatMap((text) => text.split(","));
  if (backups.length > 0) {
    set(
      "backups",
      backups
        .map((time) => time.trim())
        .filter(Boolean)
        .map((time) => tableDisplay(time, zone))
        .join("; "),
    );
  }
  return shaped ?? row;
}
