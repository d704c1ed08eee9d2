// The record lists of a Google return, in the order the page shows them, and
// the type of a product activity read from the verb its text begins with.

import { firstValue } from "../../model/values";
import type { SectionRow } from "../../tables/RecordSection";
import type { RecordListSpec } from "./StoredRecordSection";

export const ACTIVITY_VERBS = [
  "Searched for",
  "Searched",
  "Watched",
  "Visited",
  "Viewed",
  "Listened to",
  "Used",
  "Opened",
  "Liked",
  "Disliked",
  "Subscribed to",
  "Shared",
  "Saved",
  "Directions to",
  "Called",
  "Answered",
  "Installed",
  "Read",
  "Played",
  "Commented on",
  "Clicked",
  "Sent",
  "Received",
  "Created",
  "Edited",
  "Deleted",
  "Uploaded",
  "Downloaded",
  "Explored",
  "Checked",
] as const;

/** The first verb the text equals or begins with (then a space), without case; else "Other". */
export function activityType(text: unknown): string {
  const lower = (firstValue(text) ?? "").trim().toLowerCase();
  for (const verb of ACTIVITY_VERBS) {
    const v = verb.toLowerCase();
    if (lower === v || lower.startsWith(`${v} `)) return verb;
  }
  return "Other";
}

// Shown columns read from another key, or from the first of two.
const ACTIVITY_TEXT = "activity_text";
const ACTIVITY_TYPE = "activity_type";
const ACTIVITY_WHEN = "activity_when";
const DEVICE_SHOWN = "device_shown";

const present = (value: unknown) => firstValue(value) !== undefined && (firstValue(value) ?? "").trim() !== "";
const either = (row: SectionRow, a: string, b: string) => (present(row[a]) ? row[a] : row[b]);

export function shapeActivity(row: SectionRow): SectionRow {
  const text = either(row, "action", "detail");
  return { ...row, [ACTIVITY_TEXT]: text, [ACTIVITY_TYPE]: activityType(text), [ACTIVITY_WHEN]: either(row, "date_time", "date_raw") };
}

export function shapeInstall(row: SectionRow): SectionRow {
  return { ...row, [DEVICE_SHOWN]: either(row, "device_name", "device_model") };
}

const pairs = (text: string): [string, string][] =>
  text
    .split(";")
    .map((pair) => pair.trim())
    .filter(Boolean)
    .map((pair) => {
      const [key, label] = pair.split("=");
      return [key.trim(), label.trim()];
    });

const keys = (text: string) => text.split(/\s+/).filter(Boolean);
const filters = (list: [string, string][]) => list.map(([key, label]) => ({ key, label }));

export const GOOGLE_RECORD_SPECS: readonly RecordListSpec[] = [
  {
    field: "google_calendar_events",
    title: "GOOGLE CALENDAR",
    columns: pairs("summary=Event; starts=Starts; ends=Ends; location=Location; status=Status; organizer=Organizer; created=Created"),
    timeKeys: keys("starts ends created"),
    textKeys: keys("summary location"),
  },
  {
    field: "google_app_installs",
    title: "INSTALLED APPS",
    columns: pairs(`title=App; package=Package; first_installed=First Installed; last_updated=Last Updated; version=Version; ${DEVICE_SHOWN}=Device; carrier=Carrier`),
    timeKeys: keys("first_installed last_updated"),
  },
  {
    field: "google_activity",
    title: "GOOGLE PRODUCT ACTIVITY",
    columns: pairs(`product=Product; ${ACTIVITY_TEXT}=Activity; ${ACTIVITY_WHEN}=When; url=Link`),
    timeKeys: [ACTIVITY_WHEN],
    headerFilters: filters([
      ["product", "Product"],
      [ACTIVITY_TYPE, "Type"],
    ]),
    pillKeys: ["product"],
    linkKeys: ["url"],
    defaultSort: { key: ACTIVITY_WHEN, ascending: false },
  },
  {
    field: "google_photo_albums",
    title: "PHOTO ALBUMS",
    columns: pairs(
      "title=Album; kind=Type; items=Items; access_level=Access; created=Created; modified=Modified; last_added=Last Photo Added; created_by=Created By; shared_with=Shared With; album_id=Album ID; link=Link",
    ),
    timeKeys: keys("created modified last_added"),
    linkKeys: ["link"],
  },
  {
    field: "google_keep_notes",
    title: "GOOGLE KEEP NOTES",
    columns: pairs(
      "modified=Edited; created=Created; title=Title; text=Note Text; kind=Type; labels=Labels; links=Links; attachments=Attachments; shared_with=Shared With; owner=Owner; pinned=Pinned; archived=Archived; trashed=Trashed; trashed_at=Trashed On; deleted_at=Deleted On; share_state=Sharing; color=Color; content=Content; id=Note ID",
    ),
    timeKeys: keys("modified created trashed_at deleted_at"),
    headerFilters: filters([
      ["kind", "Type"],
      ["content", "Content"],
    ]),
    multilineKeys: keys("text links"),
    textKeys: keys("title text"),
  },
  {
    field: "google_saved_items",
    title: "SAVED IN GOOGLE",
    columns: pairs(
      "created=Saved; list=List; kind=Type; title=Title; address=Address; latitude=Latitude; longitude=Longitude; note=Note; organization=Organization; added_by=Added By; modified=Updated; url=Link",
    ),
    timeKeys: keys("created modified"),
    headerFilters: filters([
      ["list", "List"],
      ["kind", "Type"],
    ]),
    linkKeys: ["url"],
    textKeys: keys("title address note"),
  },
  {
    field: "google_chat_spaces",
    title: "GOOGLE CHAT SPACES",
    columns: pairs(
      "created=Created; kind=Type; name=Space Name; members=Members; former_members=Former Members; creator=Created By; membership=Account's Membership; invited_by=Invited By; invited=Invited; joined=Joined; last_read=Last Read; modified=Last Activity; deleted=Deleted; id=Space ID",
    ),
    timeKeys: keys("created invited joined last_read modified deleted"),
    headerFilters: filters([
      ["kind", "Type"],
      ["membership", "Membership"],
    ]),
  },
  {
    field: "google_mail_records",
    title: "GMAIL SERVER RECORDS",
    columns: pairs(
      "created=Arrived in Gmail; folder=Folder; in_mailbox=In Mailbox; opened=Opened; replied=Replied; starred=Starred; archived=Archived; spam=Marked Spam; deleted=Deleted; envelope_sender=Envelope Sender; delivered_from=Delivered From IP; delivered_by=Delivering Server; account_ips=Account's IPs; bytes=Bytes; id=Message ID; thread=Thread ID",
    ),
    timeKeys: keys("created opened replied starred archived spam deleted"),
    headerFilters: filters([
      ["folder", "Folder"],
      ["in_mailbox", "In Mailbox"],
    ]),
  },
  {
    field: "google_drive_items",
    title: "GOOGLE DRIVE FILES",
    columns: pairs(
      "modified=Modified; created=Created; title=Name; kind=Type; folder=Folder; owner=Owner; shared_with=Shared With; visibility=Visibility; viewed=Last Viewed by Account; trashed=Trashed; trashed_at=Trashed On; starred=Starred; upload_ip=Uploaded From IP; bytes=Bytes; file=File in Return",
    ),
    timeKeys: keys("modified created viewed trashed_at"),
    headerFilters: filters([
      ["kind", "Type"],
      ["visibility", "Visibility"],
    ]),
  },
  {
    field: "google_drive_activity",
    title: "GOOGLE DRIVE ACTIVITY",
    columns: pairs("time=When; item=File; action=Action; detail=Detail; actor=By; kind=Type"),
    timeKeys: ["time"],
    headerFilters: filters([
      ["action", "Action"],
      ["actor", "By"],
    ]),
    defaultSort: { key: "time", ascending: false },
  },
  {
    field: "google_device_backups",
    title: "PHONE BACKUPS IN GOOGLE DRIVE",
    columns: pairs(
      "modified=Last Backed Up; app=App; kind=Backup; phone=Phone Number; android_id=Android ID; files=Files; bytes=Bytes; encrypted=Encrypted; app_version=App Version; chat_database_bytes=Chat Database Bytes; deletion_scheduled=Deletion Scheduled",
    ),
    timeKeys: keys("modified deletion_scheduled"),
    headerFilters: filters([["kind", "Backup"]]),
  },
  {
    field: "google_photos_account",
    title: "GOOGLE PHOTOS ACCOUNT",
    columns: pairs(
      "profile_name=Profile Name; created=Account Created; photos=Photos; videos=Videos; albums=Albums on the Account; storage_used=Storage Used (Bytes); storage_limit=Storage Limit (Bytes); last_photo_added=Last Photo Added; last_shared=Last Shared; trash_emptied=Trash Emptied; google_one_since=Google One Since; deletion_markers=Deletion Markers; devices=Devices (DUSI)",
    ),
    timeKeys: keys("created last_photo_added last_shared trash_emptied google_one_since"),
    multilineKeys: ["devices"],
  },
];

export const GOOGLE_ROW_SHAPES: Readonly<Record<string, (row: SectionRow) => SectionRow>> = {
  google_activity: shapeActivity,
  google_app_installs: shapeInstall,
};
