// @vitest-environment node
import { profileOf } from "../../test-fixtures/profile";
import { keyedUnion, mergeProfilesWithinImport, messageKeyWithinImport, shallowRecordJoin } from "./mergeWithinImport";
import { multisetUnion } from "../recordStores";

describe("shallow record join", () => {
  test("the second's fields win, but not with nulls, empty texts or empty lists", () => {
    expect(shallowRecordJoin({ a: 1, b: "kept", c: ["x"], d: "first", e: null }, { a: 2, b: "", c: [], d: null, f: "new", e: "filled" })).toEqual({
      a: 2,
      b: "kept",
      c: ["x"],
      d: "first",
      e: "filled",
      f: "new",
    });
  });

  test("evidence is a union and presence is joined, with what is present no longer missing", () => {
    const joined = shallowRecordJoin(
      { evidence_sources: ["A.html", { page: 1 }], source_presence: { presentIn: ["r1"], missing_from: ["r2", "r3"], note: "first" } },
      { evidence_sources: ["a.html", { page: 1 }, "B.html"], source_presence: { present_in: ["R2"], missing_from: [] } },
    );
    expect(joined).toEqual({
      evidence_sources: ["A.html", { page: 1 }, "B.html"],
      source_presence: { present_in: ["r1", "R2"], missing_from: ["r3"], note: "first" },
    });
    expect(shallowRecordJoin({ source_presence: {} }, { source_presence: { present_in: [] } })).toEqual({});
  });
});

test("keyed union: the first of a key keeps its place, keyless entries are dropped", () => {
  const joined = keyedUnion(
    [
      { k: "a", v: 1 },
      { k: undefined, v: 2 },
      { k: "b", v: 3 },
    ],
    [
      { k: "b", v: 4 },
      { k: "c", v: 5 },
    ],
    (entry) => entry.k,
    (held, later) => ({ ...held, v: held.v + later.v }),
  );
  expect(joined).toEqual([
    { k: "a", v: 1 },
    { k: "b", v: 7 },
    { k: "c", v: 5 },
  ]);
});

describe("Meta message keys within an import", () => {
  const message = {
    artifact_type: "message",
    platform: "Instagram",
    thread_source: "Inbox",
    participants: ["Bob", "alice"],
    author: "Alice",
    sent: "2023-03-01T10:00:00Z",
    body: "Hi  there",
    media: [{ source_name: "b.jpg" }, { media_id: "M1" }],
  };

  test("the same message written twice has one key; case and blanks do not matter", () => {
    const copy = { ...message, author: "alice", body: "hi there", participants: ["alice", "bob"], media: [{ media_id: "m1" }, { source_name: "B.JPG" }] };
    expect(messageKeyWithinImport(copy)).toBe(messageKeyWithinImport(message));
    expect(messageKeyWithinImport({ ...message, body: "Hi" })).not.toBe(messageKeyWithinImport(message));
  });

  test("missing parts leave no empty separators; a message of nothing falls back to its id", () => {
    expect(messageKeyWithinImport({ author: "A", body: "B" })).toBe("a|b");
    expect(messageKeyWithinImport({ id: "X-1" })).toBe("x-1");
  });
});

test("rows equal but for their ids are one row, each row of one side standing for one of the other", () => {
  const row = (id: number, url: string) => ({ id, url, time: "t" });
  expect(multisetUnion([row(1, "a"), row(2, "a"), row(3, "b")], [row(9, "a"), row(8, "b"), row(7, "b"), row(6, "a"), row(5, "a")])).toEqual([
    row(1, "a"),
    row(2, "a"),
    row(3, "b"),
    row(7, "b"),
    row(5, "a"),
  ]);
  expect(multisetUnion([{ b: 1, a: 2 }], [{ a: 2, b: 1 }])).toEqual([{ b: 1, a: 2 }]);
});

describe("two entries of one account", () => {
  test("identity, contact and lists", () => {
    const a = profileOf({
      id: "D1",
      provider: "apple",
      displayName: "Jo Smith",
      primaryIdentifier: "jo@icloud.com",
      firstSeen: "2021-05-01",
      lastSeen: "2021-06-01",
      source: { provider: "apple", fileName: "a.csv" },
      contact: {
        name: "Jo Smith",
        names: ["Jo Smith"],
        emails: ["jo@icloud.com"],
        gameCenterNames: ["JoJo"],
        emailDetails: { "jo@icloud.com": { associations: ["Apple ID"], sources: ["a.csv"] } },
      },
      identifiers: [{ label: "DSID", value: "D1", type: "dsid" }],
      googleVoice: [{ forwardingNumbers: [], sipAddresses: [], voiceNumber: "+1555" }],
    });
    const b = profileOf({
      id: "D1",
      provider: "apple",
      displayName: "D1",
      primaryIdentifier: "other@x.com",
      firstSeen: "2020-01-01",
      lastSeen: "not a time",
      source: { provider: "apple", fileName: "b.csv" },
      contact: {
        names: ["JO SMITH", "J. Smith"],
        emails: ["JO@icloud.com", "alt@x.com"],
        emailDetails: { "jo@icloud.com": { associations: ["Recovery"], sources: ["b.csv"] } },
      },
      identifiers: [
        { label: "dsid", value: "d1", type: "DSID" },
        { label: "Email", value: "alt@x.com", type: "email" },
      ],
      googleVoice: [{ forwardingNumbers: ["+1"], sipAddresses: [], voiceNumber: "+1555" }],
    });
    const merged = mergeProfilesWithinImport(a, b);
    expect(merged).toMatchObject({
      displayName: "Jo Smith",
      primaryIdentifier: "jo@icloud.com",
      firstSeen: "2020-01-01",
      lastSeen: "not a time",
      source: { fileName: "a.csv" },
    });
    expect(merged.contact).toMatchObject({
      name: "Jo Smith",
      names: ["Jo Smith", "J. Smith"],
      emails: ["jo@icloud.com", "alt@x.com"],
      gameCenterNames: ["JoJo"],
      emailDetails: { "jo@icloud.com": { associations: ["Apple ID", "Recovery"], sources: ["a.csv", "b.csv"] } },
    });
    expect(merged.identifiers.map((row) => row.value)).toEqual(["D1", "alt@x.com"]);
    expect(merged.googleVoice).toEqual([{ forwardingNumbers: [], sipAddresses: [], voiceNumber: "+1555" }]);
  });

  test("billing repeats are joined, activity rows gather their dates, cookies keep their first sighting", () => {
    const a = profileOf({
      billingProfiles: [{ profileId: "P1", last4: "1111", phoneNumbers: ["1"], source: { provider: "google", fileName: "a.csv" } }],
      activityAggregates: [{ title: "Logins", rows: [{ value: "Web", dates: ["d1"], types: ["a"], evidence_sources: ["x"] }] }],
      metaMachines: [{ cookie: "C1", firstSeen: "2020", seenCount: 2, seen: ["s1"] }],
    });
    const b = profileOf({
      billingProfiles: [
        { profileId: "P1", last4: "1111", phoneNumbers: ["2", "1"], status: "closed", source: { provider: "google", fileName: "b.csv" } },
        { profileId: "P1", last4: "2222", phoneNumbers: [] },
      ],
      activityAggregates: [
        { title: " logins ", rows: [{ value: "WEB", dates: ["d2", "d1"], types: ["b"], evidence_sources: ["y"] }] },
        { title: "Searches", rows: [] },
      ],
      metaMachines: [{ cookie: " c1", firstSeen: "2021", seenCount: 5, user: "jo", seen: ["s2"] }],
    });
    const merged = mergeProfilesWithinImport(a, b);
    expect(merged.billingProfiles).toEqual([
      { profileId: "P1", last4: "1111", phoneNumbers: ["1", "2"], status: "closed", source: { provider: "google", fileName: "a.csv" } },
      { profileId: "P1", last4: "2222", phoneNumbers: [] },
    ]);
    expect(merged.activityAggregates).toEqual([
      { title: "Logins", rows: [{ value: "WEB", dates: ["d1", "d2"], types: ["b"], evidence_sources: ["x", "y"] }] },
      { title: "Searches", rows: [] },
    ]);
    expect(merged.metaMachines).toEqual([{ cookie: " c1", firstSeen: "2020", seenCount: 5, user: "jo", seen: ["s1", "s2"] }]);
  });

  test("raw record lists are joined by their keys", () => {
    const a = profileOf({
      raw: {
        apple_signons: [
          { id: "s1", app: "Mail", time: "" },
          { source: "row 4", app: "Music" },
        ],
        meta_relationships: [{ kind: "follower", person_id: "7", time: "2022" }],
        flock_reads: [{ plate: "ABC123", capture_datetime_utc: "2024-01-05T10:00:00Z", capture_camera: "North" }],
        apple_deleted_account_markers: ["Deleted", "x"],
        kept: "a",
      },
    });
    const b = profileOf({
      raw: {
        apple_signons: [{ id: "S1", app: "", time: "10:00" }],
        meta_relationships: [{ kind: "Follower", person_id: "7", time: "2022", person: "" }],
        flock_reads: [{ plate: "abc123", capture_datetime_utc: "2024-01-05T10:00:00Z", capture_camera: "north", speed: 30 }],
        apple_deleted_account_markers: ["deleted", "y"],
        added: "b",
      },
    });
    const raw = mergeProfilesWithinImport(a, b).raw;
    expect(raw.apple_signons).toEqual([
      { id: "S1", app: "Mail", time: "10:00" },
      { source: "row 4", app: "Music" },
    ]);
    expect(raw.meta_relationships).toEqual([{ kind: "Follower", person_id: "7", time: "2022", person: "" }]);
    expect(raw.flock_reads).toEqual([{ plate: "abc123", capture_datetime_utc: "2024-01-05T10:00:00Z", capture_camera: "north", speed: 30 }]);
    expect(raw.apple_deleted_account_markers).toEqual(["Deleted", "x", "y"]);
    expect([raw.kept, raw.added]).toEqual(["a", "b"]);
  });

  test("messages seen in two files are one, their media joined", () => {
    const message = { author: "A", sent: "t", body: "hi", evidence_sources: ["file 1"], media: [{ source_name: "p.jpg", size: 1 }] };
    const a = profileOf({ provider: "meta", raw: { meta_communications: [message] } });
    const b = profileOf({
      provider: "meta",
      raw: { meta_communications: [{ ...message, evidence_sources: ["file 2"], media: [{ source_name: "P.JPG", mime: "image/jpeg" }] }] },
    });
    expect(mergeProfilesWithinImport(a, b).raw.meta_communications).toEqual([
      { author: "A", sent: "t", body: "hi", evidence_sources: ["file 1", "file 2"], media: [{ source_name: "P.JPG", size: 1, mime: "image/jpeg" }] },
    ]);
  });

  describe("phone records", () => {
    const store = (path: string, count: number, extra?: Record<string, unknown>) => ({ path, field: "ufdr_notes", count, ...extra });

    test("in-memory rows join as a multiset; a side without a store brings its rows beside the other's store", () => {
      const a = profileOf({
        provider: "mobile_device",
        raw: {
          ufdr_notes: [
            { id: 1, title: "x" },
            { id: 2, title: "y" },
          ],
        },
      });
      const b = profileOf({
        provider: "mobile_device",
        raw: { ufdr_notes: [{ id: 7, title: "x" }], ufdr_notes_store: store("/s/b.sqlite", 40) },
      });
      const raw = mergeProfilesWithinImport(a, b).raw;
      expect(raw.ufdr_notes).toEqual([
        { id: 1, title: "x" },
        { id: 2, title: "y" },
      ]);
      expect(raw.ufdr_notes_store).toEqual({
        path: "/s/b.sqlite",
        field: "ufdr_notes",
        count: 42,
        store_count: 40,
        extra_rows: [
          { id: 1, title: "x" },
          { id: 2, title: "y" },
        ],
      });
    });

    test("two stores become one descriptor with the earlier copy, the same store once", () => {
      const a = profileOf({ provider: "mobile_device", raw: { ufdr_notes_store: store("/s/a.sqlite", 10) } });
      const b = profileOf({ provider: "mobile_device", raw: { ufdr_notes_store: store("/s/b.sqlite", 5) } });
      expect(mergeProfilesWithinImport(a, b).raw.ufdr_notes_store).toEqual({
        path: "/s/b.sqlite",
        field: "ufdr_notes",
        count: 15,
        store_count: 5,
        earlier: [{ path: "/s/a.sqlite", field: "ufdr_notes", count: 10 }],
      });
      const again = profileOf({ provider: "mobile_device", raw: { ufdr_notes_store: store("\\S\\A.sqlite", 10) } });
      expect(mergeProfilesWithinImport(a, again).raw.ufdr_notes_store).toEqual(store("\\S\\A.sqlite", 10));
    });

    test("descriptors covering the same stores and rows do not double the rows held beside them", () => {
      const side = () => profileOf({ provider: "mobile_device", raw: { ufdr_notes_store: store("/s/a.sqlite", 12, { store_count: 10, extra_rows: [{ t: 1 }, { t: 2 }] }) } });
      expect(mergeProfilesWithinImport(side(), side()).raw.ufdr_notes_store).toEqual({
        path: "/s/a.sqlite",
        field: "ufdr_notes",
        count: 12,
        store_count: 10,
        extra_rows: [{ t: 1 }, { t: 2 }],
      });
    });
  });
});
