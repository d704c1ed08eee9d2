// The sections of Snapchat, X and Discord profiles: the Snapchat contact with
// its declared places, its public profile, record tables and the accounts tied
// to it; X following, likes and tweet sources; the Discord identity block.

import { lazy, Suspense, useEffect, useMemo, useState, type ReactNode } from "react";
import { openExternalLink } from "../../ui/linkGuard";
import { errorText } from "../../util/errorText";
import { pictureAddress } from "../../media/pictureAddress";
import { formatInZone, tableDisplay } from "../../model/returnTime";
import type { Profile, RawData } from "../../model/types";
import { asRecord, asRecords, firstValue } from "../../model/values";
import { AssociationTable } from "../../tables/AssociationTable";
import { sourceMenuFiles, useSourceMenu } from "../../tables/SourceMenu";
import { providerLabel } from "./locationRecords";
import { StoredRecordSection, type RecordListSpec } from "./StoredRecordSection";
import {
  associationGroups,
  declaredPlace,
  placeWithoutCoordinates,
  rowMatches,
  snapchatPublicProfile,
  tiedAccounts,
  tiedAlertTitle,
  tiedLine,
  tweetSourceName,
  xAccountAddress,
  xAccountId,
} from "../../model/profile/socialAccounts";

const SinglePointMap = lazy(() => import("../../maps/SinglePointMap"));

/** What a "Map It" of a declared place opens. */
export interface DeclaredPlacePoint {
  title: string;
  subject: string;
  label: string;
  source: string;
  latitude: number;
  longitude: number;
}

const filled = (value: string | undefined): value is string => value !== undefined && value.trim() !== "" && value.trim() !== "-";

function ContactRow({ label, children, onMenu }: { label: string; children: ReactNode; onMenu: (event: React.MouseEvent) => void }) {
  return (
    <div className="contact-row" onContextMenu={onMenu}>
      <dt>{label}</dt>
      <dd>{children}</dd>
    </div>
  );
}

const subjectOf = (profile: Profile) => `${providerLabel(profile.providerLabel || profile.provider)} | ${profile.displayName || profile.id}`;

export function SnapchatContact({
  profile,
  zone,
  sourcePaths = [],
  onMapPlace,
}: {
  profile: Profile;
  zone: string;
  sourcePaths?: readonly string[];
  onMapPlace: (point: DeclaredPlacePoint) => void;
}) {
  const account = asRecord(profile.raw.snapchat_account);
  const menu = useSourceMenu(sourcePaths);
  const onMenu = (event: React.MouseEvent) => menu.onContextMenu(event, sourceMenuFiles([], [], profile.source));
  const text = (key: string) => firstValue(account[key]);
  const time = (key: string) => {
    const value = text(key);
    return value ? formatInZone(value, zone) : undefined;
  };
  const contactValues = (key: string) =>
    asRecords(account[key]).flatMap((entry) => {
      const value = firstValue(entry.value);
      if (!filled(value)) return [];
      const status = firstValue(entry.status);
      const verified = firstValue(entry.verified);
      const note = [status, verified ? `on ${formatInZone(verified, zone)}` : undefined].filter(Boolean).join(" ");
      return [note ? `${value} (${note})` : value];
    });
  const history = asRecords(profile.raw.snapchat_username_history).flatMap((entry) => {
    const username = firstValue(entry.username);
    if (!username) return [];
    const at = firstValue(entry.updated_at);
    return [at ? `${username} • ${formatInZone(at, zone)}` : username];
  });
  const place = (key: "home" | "work") => {
    const value = text(key);
    if (!filled(value)) return undefined;
    if (placeWithoutCoordinates(value)) return <span title={`The return gives "${value}": no coordinates`}>No coordinates</span>;
    const where = declaredPlace(value);
    const word = key === "home" ? "Home" : "Work";
    return (
      <>
        {value}
        {where && (
          <>
            {" "}
            <button
              type="button"
              title={`Map the ${key} the account holder declared`}
              onClick={() =>
                onMapPlace({
                  ...where,
                  title: `Snapchat ${word}`,
                  subject: subjectOf(profile),
                  label: `${word} (declared by the account holder)`,
                  source: `User declared ${key}`,
                })
              }
            >
              Map It
            </button>
          </>
        )}
      </>
    );
  };
  const created = time("created");
  const createdIp = text("created_ip");
  const emails = contactValues("emails");
  const phones = contactValues("phones");
  const rows: [string, ReactNode][] = [];
  const push = (label: string, value: ReactNode | undefined) => {
    if (value !== undefined && value !== null && !(typeof value === "string" && !filled(value))) rows.push([label, value]);
  };
  push("User ID", text("user_id") ?? profile.id);
  push("Name", text("display_name"));
  push("Username", text("username"));
  push("DOB", text("dob"));
  push(
    "Created",
    created && (
      <>
        {created}
        {filled(createdIp) && <div className="contact-value-more">{`IP: ${createdIp}`}</div>}
      </>
    ),
  );
  push("Emails", emails.length > 0 ? <ValueList values={emails} /> : undefined);
  push("Phones", phones.length > 0 ? <ValueList values={phones} /> : undefined);
  push("2FA Status", text("two_factor_status"));
  push("Ghost Mode", text("ghost_mode"));
  push("Ghost Mode Expiration", time("ghost_mode_expiration"));
  push("Last Active", time("last_active"));
  push("Home", place("home"));
  push("Work", place("work"));
  push("Username History", history.length > 0 ? <ValueList values={history} /> : undefined);
  return (
    <dl className="contact-rows">
      {rows.map(([label, value]) => (
        <ContactRow key={label} label={label} onMenu={onMenu}>
          {value}
        </ContactRow>
      ))}
      {menu.menu}
    </dl>
  );
}

/** The Snapchat contact, with the single-point map of a declared place it opens. */
export function SnapchatContactSection({ profile, zone, sourcePaths }: { profile: Profile; zone: string; sourcePaths?: readonly string[] }) {
  const [place, setPlace] = useState<DeclaredPlacePoint | null>(null);
  return (
    <>
      <SnapchatContact profile={profile} zone={zone} sourcePaths={sourcePaths} onMapPlace={setPlace} />
      {place && (
        <Suspense fallback={null}>
          <SinglePointMap
            latitude={place.latitude}
            longitude={place.longitude}
            title={place.title}
            subjectLine={place.subject}
            label={place.label}
            source={place.source}
            onClose={() => setPlace(null)}
          />
        </Suspense>
      )}
    </>
  );
}

function ValueList({ values }: { values: readonly string[] }) {
  return (
    <ul className="contact-values">
      {values.map((value) => (
        <li key={value} className="contact-value">
          {value}
        </li>
      ))}
    </ul>
  );
}

export function SnapchatPublicProfile({ profile, zone }: { profile: Profile; zone: string }) {
  const rows = snapchatPublicProfile(profile.raw).map(({ label, key, value }) => [label, key === "created" ? formatInZone(value, zone) : value] as const);
  if (rows.length === 0) return null;
  return (
    <div className="snapchat-public-profile">
      <h4>PUBLIC PROFILE</h4>
      <dl className="contact-rows">
        {rows.map(([label, value]) => (
          <div key={label} className="contact-row">
            <dt>{label}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
    </div>
  );
}

const SNAPCHAT_TIME_KEYS = ["time", "created", "modified", "received", "first_seen"];

export const SNAPCHAT_TABLES = {
  advertisingIds: {
    field: "snapchat_advertising_ids",
    title: "ADVERTISING IDS",
    timeKeys: [...SNAPCHAT_TIME_KEYS, "time_recorded"],
    columns: [
      ["time_recorded", "Recorded"],
      ["identifier_type", "Identifier type"],
      ["device_id", "Device ID"],
      ["operating_system", "Operating system"],
      ["huawei_services", "Huawei services"],
    ],
  },
  contacts: {
    field: "snapchat_contacts",
    title: "CONTACTS",
    timeKeys: [...SNAPCHAT_TIME_KEYS, "last_seen"],
    columns: [
      ["username", "Username"],
      ["user_id", "User ID"],
      ["messages", "Messages"],
      ["conversations", "Conversations"],
      ["first_seen", "First seen"],
      ["last_seen", "Last seen"],
      ["identified_from", "Identified from"],
    ],
  },
  quietConversations: {
    field: "snapchat_unmessaged_conversations",
    title: "CONVERSATIONS WITH NO MESSAGES PRODUCED",
    timeKeys: [...SNAPCHAT_TIME_KEYS, "last_event"],
    columns: [
      ["last_event", "Last event"],
      ["created", "Created"],
      ["type", "Type"],
      ["title", "Title"],
      ["members", "Members"],
      ["creator", "Creator"],
      ["retention_policy", "Retention"],
      ["home_region", "Region"],
    ],
  },
  memories: {
    field: "snapchat_memories",
    title: "MEMORIES",
    timeKeys: SNAPCHAT_TIME_KEYS,
    columns: [
      ["time", "Saved"],
      ["source", "Source"],
      ["memory_id", "Memory ID"],
      ["media_id", "Media ID"],
      ["latitude", "Latitude"],
      ["longitude", "Longitude"],
      ["duration", "Duration"],
      ["encrypted", "Encrypted"],
    ],
  },
  publicStories: {
    field: "snapchat_public_stories",
    title: "PUBLIC STORIES",
    timeKeys: SNAPCHAT_TIME_KEYS,
    columns: [
      ["time", "Posted"],
      ["media_type", "Media type"],
      ["story_id", "Story ID"],
      ["location", "Location"],
      ["upload_ip", "Upload IP"],
      ["source_port", "Source port"],
      ["approval_status", "Approval status"],
    ],
  },
  ghostMode: {
    field: "snapchat_location_privacy",
    title: "GHOST MODE",
    timeKeys: SNAPCHAT_TIME_KEYS,
    columns: [
      ["time", "Changed"],
      ["ghost_mode", "Ghost mode"],
      ["ghost_mode_expiration", "Ghost mode expires"],
      ["audience", "Audience"],
      ["allowed", "Allowed"],
      ["blocked", "Blocked"],
    ],
  },
} satisfies Record<string, RecordListSpec>;

export function SnapchatTables({ profile, zone, sourcePaths, specs }: { profile: Profile; zone: string; sourcePaths?: readonly string[]; specs: readonly RecordListSpec[] }) {
  const format = (value: unknown) => tableDisplay(value, zone);
  return (
    <>
      {specs.map((spec) => (
        <StoredRecordSection key={spec.field} profile={profile} zone={zone} sourcePaths={sourcePaths} spec={spec} formatTimestamp={format} />
      ))}
    </>
  );
}

const DEVICE_ASSOCIATION_COLUMNS = [
  ["device_id", "Device ID"],
  ["device_model", "Device Model"],
  ["request_time", "Request Time"],
  ["associated_user_id", "Associated User ID"],
] as const;
const CLOUD_ASSOCIATION_COLUMNS = [
  ["device_id", "Device ID"],
  ["approximate_last_seen", "Approximate Last Seen"],
  ["request_time", "Request Time"],
  ["user_id", "User ID"],
] as const;

export function AccountAssociations({ profile, zone, sourcePaths = [] }: { profile: Profile; zone: string; sourcePaths?: readonly string[] }) {
  const device = useMemo(() => asRecords(profile.raw.snapchat_device_associations), [profile.raw]);
  const cloud = useMemo(() => asRecords(profile.raw.snapchat_cloud_associations), [profile.raw]);
  const tied = useMemo(() => tiedAccounts(profile, device, cloud), [profile, device, cloud]);
  const format = (value: unknown) => tableDisplay(value, zone);
  const block = (title: string, note: string, rows: RawData[], columns: readonly (readonly [string, string])[], timeKeys: string[]) =>
    rows.length > 0 && (
      <div className="association-block">
        <h4>{title}</h4>
        <p className="dialog-note">{note}</p>
        {associationGroups(profile, rows).map((group) => (
          <AssociationTable
            key={group.username}
            title={`Associated account ${group.username}`}
            anchor={{ label: "Username", value: group.username, isTarget: group.isTarget }}
            rows={group.rows}
            columns={columns}
            timeKeys={timeKeys}
            sourcePaths={sourcePaths}
            fallbackSource={profile.source}
            formatTimestamp={format}
          />
        ))}
      </div>
    );
  return (
    <>
      {tied.length > 0 && (
        <div className="tied-accounts" role="alert">
          <strong>{tiedAlertTitle(tied.length)}</strong>
          <ul>
            {tied.map((account) => (
              <li key={account.username}>{tiedLine(account)}</li>
            ))}
          </ul>
        </div>
      )}
      {block("BY DEVICE ID", "Accounts logged into from the same device, identified by its operating system.", device, DEVICE_ASSOCIATION_COLUMNS, ["request_time"])}
      {block("BY CLOUD ACCOUNT ID", "Accounts logged into from the same cloud account, which can span different devices.", cloud, CLOUD_ASSOCIATION_COLUMNS, [
        "approximate_last_seen",
        "request_time",
      ])}
    </>
  );
}

function XAccount({ handle, id, name }: { handle?: string; id?: string; name?: string }) {
  const address = xAccountAddress(handle, id);
  if (!address) return <>Unknown</>;
  const shown = handle ? `@${handle.replace(/^@/, "")}` : id;
  return (
    <button type="button" className="link-button" title={name || undefined} onClick={() => void openExternalLink(address)}>
      {shown}
    </button>
  );
}

function Searched({
  title,
  count,
  unit,
  label,
  rows,
  empty,
  head,
  render,
}: {
  title: string;
  count: number;
  unit: string;
  label: string;
  rows: readonly RawData[];
  empty: string;
  head: readonly string[];
  render: (row: RawData) => ReactNode[];
}) {
  const [search, setSearch] = useState("");
  const shown = useMemo(() => rows.filter((row) => rowMatches(row, search)), [rows, search]);
  if (rows.length === 0) return null;
  return (
    <div className="x-list" aria-label={title}>
      <h4>
        {title} <span className="section-count">{`${count.toLocaleString("en-US")} ${count === 1 ? unit : `${unit}s`}`}</span>
      </h4>
      {rows.length > 10 && <input type="search" aria-label={label} placeholder="Search account, handle, text, or ID" value={search} onChange={(e) => setSearch(e.target.value)} />}
      {shown.length === 0 ? (
        <p className="dialog-note">{empty}</p>
      ) : (
        <table className="record-table">
          <thead>
            <tr>
              {head.map((column) => (
                <th key={column}>{column}</th>
              ))}
            </tr>
          </thead>
          <tbody>
            {shown.map((row, index) => (
              <tr key={index}>
                {render(row).map((cell, column) => (
                  <td key={column}>{cell}</td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}

function LinkButton({ address, text }: { address: string; text: string }) {
  return (
    <button type="button" className="link-button" title={address} onClick={() => void openExternalLink(address)}>
      {text}
    </button>
  );
}

function replyText(row: RawData): ReactNode {
  const parts: ReactNode[] = [];
  const replyHandle = firstValue(row.in_reply_to_screen_name);
  const replyId = firstValue(row.in_reply_to_user_id);
  if (replyHandle || replyId) {
    const status = firstValue(row.in_reply_to_status_id);
    parts.push(
      <div key="reply">
        {"Reply to "}
        <XAccount handle={replyHandle} id={replyId} />
        {status ? ` / status ${status}` : ""}
      </div>,
    );
  }
  asRecords(row.mentions).forEach((mention, index) => {
    parts.push(
      <div key={`m${index}`}>
        {"Mention "}
        <XAccount handle={firstValue(mention.screen_name)} id={firstValue(mention.id)} name={firstValue(mention.name)} />
      </div>,
    );
  });
  return parts.length > 0 ? parts : "None";
}

export function XActivity({ profile, zone }: { profile: Profile; zone: string }) {
  const following = useMemo(() => asRecords(profile.raw.x_following), [profile.raw]);
  const likes = useMemo(() => asRecords(profile.raw.x_likes), [profile.raw]);
  const tweets = useMemo(() => asRecords(profile.raw.x_tweets), [profile.raw]);
  if (following.length + likes.length + tweets.length === 0) return null;
  return (
    <div className="x-activity">
      <Searched
        title="Following"
        count={following.length}
        unit="account"
        label="Search following"
        rows={following}
        empty="No following records match the search."
        head={["Account", "Profile URL"]}
        render={(row) => {
          const id = xAccountId(row.account_id, row.user_link);
          const address = firstValue(row.user_link) ?? xAccountAddress(undefined, id);
          return [<XAccount key="a" id={id} />, address ? <LinkButton key="u" address={address} text={address} /> : "None"];
        }}
      />
      <Searched
        title="Likes"
        count={likes.length}
        unit="tweet"
        label="Search likes"
        rows={likes}
        empty="No liked tweets match the search."
        head={["Tweet ID", "Liked Tweet Text", "URL"]}
        render={(row) => {
          const url = firstValue(row.expanded_url);
          return [firstValue(row.tweet_id) ?? "Unknown", firstValue(row.full_text) ?? "No text", url ? <LinkButton key="u" address={url} text="Open tweet" /> : "None"];
        }}
      />
      {tweets.length > 0 && (
        <div className="x-list" aria-label="Tweet Sources">
          <h4>
            Tweet Sources <span className="section-count">{`${tweets.length.toLocaleString("en-US")} ${tweets.length === 1 ? "tweet" : "tweets"}`}</span>
          </h4>
          <table className="record-table">
            <thead>
              <tr>
                {["Tweet ID", "Created", "Source", "Reply / Mentions", "Counts / Details"].map((column) => (
                  <th key={column}>{column}</th>
                ))}
              </tr>
            </thead>
            <tbody>
              {tweets.map((row, index) => {
                const created = firstValue(row.created_at);
                const language = firstValue(row.language);
                const editable = firstValue(row.editable_until);
                return (
                  <tr key={index}>
                    <td>{firstValue(row.tweet_id) ?? "Unknown"}</td>
                    <td>{created ? formatInZone(created, zone) : "Unknown"}</td>
                    <td>{tweetSourceName(firstValue(row.source)) ?? "Unknown"}</td>
                    <td>{replyText(row)}</td>
                    <td>
                      <div>{`Favorites: ${firstValue(row.favorite_count) ?? 0}`}</div>
                      <div>{`Retweets: ${firstValue(row.retweet_count) ?? 0}`}</div>
                      {language && <div>{`Lang: ${language}`}</div>}
                      {editable && (
                        <div title="Edit deadline recorded in the X export; this does not indicate whether the tweet was edited.">
                          {`Edit window ends: ${formatInZone(editable, zone)}`}
                        </div>
                      )}
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      )}
    </div>
  );
}

type Picture = { state: "loading" } | { state: "shown"; src: string } | { state: "failed"; reason: string };

/** The Discord avatar, taken from the return as other pictures are; a silhouette when the return has none. */
export function DiscordAvatar({ profile }: { profile: Profile }) {
  const avatar = asRecord(profile.raw.discord_avatar);
  const localPath = firstValue(avatar.local_path);
  const archiveMember = firstValue(avatar.archive_member) ?? firstValue(avatar.source_name);
  const archiveSource = firstValue(avatar.archive_source);
  const type = firstValue(avatar.type) ?? "image/jpeg";
  const extension = firstValue(avatar.extension) ?? (type === "image/jpeg" ? "jpg" : type.split("/")[1]);
  const named = Boolean(localPath || archiveMember);
  const [picture, setPicture] = useState<Picture>({ state: "loading" });
  useEffect(() => {
    if (!named) return;
    let current = true;
    setPicture({ state: "loading" });
    pictureAddress({ local_path: localPath, archive_source: archiveSource, archive_member: archiveMember }, extension, "The avatar").then(
      (src) => current && setPicture({ state: "shown", src }),
      (failure) => current && setPicture({ state: "failed", reason: errorText(failure) }),
    );
    return () => {
      current = false;
    };
  }, [named, localPath, archiveSource, archiveMember, extension]);
  if (!named) return <div className="hero-photo silhouette" role="img" aria-label="Avatar not provided" title="Avatar not provided" />;
  if (picture.state === "shown") return <img className="hero-photo" src={picture.src} alt="Discord avatar" />;
  if (picture.state === "loading") return <div className="hero-photo silhouette">Loading image...</div>;
  return (
    <div className="hero-photo silhouette" title={picture.reason}>
      Image unavailable
    </div>
  );
}
