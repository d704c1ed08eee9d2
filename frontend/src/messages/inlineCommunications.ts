// The communications a profile without a message store holds in memory, as
// the reader lists them: a TextNow account's messages and calls, or a Meta
// return's communications.
import { textNowCommunications } from "../model/profile/textNowCommunications";
import type { Profile } from "../model/types";
import { asRecords, firstValue, flattenValues } from "../model/values";
import type { StoredMessage } from "./readerQuery";

/** A TextNow account's messages and calls as the reader's rows, each in the thread of the other party. */
export function textNowMessages(profile: Profile): StoredMessage[] {
  const ownNumber = flattenValues(profile.raw.textnow_numbers)[0] ?? "";
  return textNowCommunications(profile).map((item) => ({
    id: item.id,
    thread_id: item.threadId,
    thread_name: item.party,
    author: item.author || (item.outgoing ? ownNumber : item.party),
    sent: item.sent,
    body: item.body,
    direction: item.outgoing ? "outgoing" : "incoming",
    artifact_type: item.kind,
    category: item.kind === "call" ? "Calls" : "Messages",
    platform: "TextNow",
  }));
}

/** The reader's in-memory communications of a profile without a message store. */
export function inlineCommunications(profile: Profile): StoredMessage[] {
  if (profile.provider === "textnow") return textNowMessages(profile);
  return asRecords(profile.raw.meta_communications).map((m, i) => ({ ...m, id: firstValue(m.id) ?? firstValue(m.message_id) ?? `communication:${i}` }));
}
