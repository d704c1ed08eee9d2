import {
  advance,
  defaultPlaybackSettings,
  durationPhrase,
  FADES,
  fadeText,
  groupOn,
  normaliseItems,
  orderGroups,
  parsePlaybackSettings,
  shownAt,
  shownSignature,
  SPEEDS,
  stepBack,
  stepOn,
  withGroup,
  type PlaybackItem,
} from "./playback";

const at = (hms: string) => Date.parse(`2024-05-01T${hms}Z`);
const call: PlaybackItem = { key: "a|1", start: at("10:00:00"), end: at("10:01:30") };

test.each([
  ["while it lasts", "10:01:30", 1800, 1],
  ["halfway through a half-hour fade", "10:16:30", 1800, 0.6],
  ["at the last moment of the fade", "10:31:30", 1800, 0.2],
  ["a second after the fade", "10:31:31", 1800, undefined],
  ["with no fade, as it ends", "10:01:30", 0, 1],
  ["with no fade, a second after", "10:01:31", 0, undefined],
  ["kept for good, a day on", "23:59:59", Infinity, 1],
  ["before it starts", "09:59:59", 1800, undefined],
])("a 90 s record from 10:00:00 %s", (_, time, fade, opacity) => {
  expect(shownAt([call], at(time), fade, 90_000).get(call.key)).toBe(opacity);
});

test("a long record started before many short ones is still found while it lasts", () => {
  const long: PlaybackItem = { key: "long", start: at("00:00:00"), end: at("12:00:00") };
  const short = Array.from({ length: 50 }, (_, i) => ({ key: `s${String(i).padStart(2, "0")}`, start: at("01:00:00") + i * 60_000, end: at("01:00:00") + i * 60_000 }));
  const items = normaliseItems([...short, long]);
  const shown = shownAt(items, at("06:00:00"), 60, 12 * 3600_000);
  expect([...shown.keys()]).toEqual(["long"]);
  // In item order, so the newest shown is the last.
  const busy = shownAt(items, at("01:02:00"), 300, 12 * 3600_000);
  expect([...busy.keys()]).toEqual(["long", "s00", "s01", "s02"]);
  expect(shownSignature(busy)).toBe("long:1;s00:0.7;s01:0.8;s02:1;");
});

test("items without a start go, an end before the start becomes the start, and they are ordered by start then key", () => {
  expect(
    normaliseItems([
      { key: "b", start: 5, end: 9 },
      { key: "x", start: NaN, end: 3 },
      { key: "a", start: 5, end: 2 },
      { key: "c", start: 1, end: NaN },
    ]),
  ).toEqual([
    { key: "c", start: 1, end: 1 },
    { key: "a", start: 5, end: 5 },
    { key: "b", start: 5, end: 9 },
  ]);
});

test.each([
  ["nothing stored", null, {}],
  ["not JSON", "{", {}],
  ["a list", "[1]", {}],
  ["indexes out of range, fractional or text", JSON.stringify({ rateIndex: SPEEDS.length, fadeIndex: 1.5, follow: "no" }), {}],
  [
    "good values, lists keeping only texts",
    JSON.stringify({ rateIndex: 0, fadeIndex: FADES.length - 1, follow: false, skipQuiet: false, callouts: true, onlyTicked: true, off: ["voice", 3], on: "data" }),
    { rateIndex: 0, fadeIndex: FADES.length - 1, follow: false, skipQuiet: false, callouts: true, onlyTicked: true, off: ["voice"] },
  ],
])("settings read back from %s", (_, text, expected) => {
  expect(parsePlaybackSettings(text)).toEqual({ ...defaultPlaybackSettings(), ...expected });
});

test("the defaults play at 60 with a half-hour fade", () => {
  const settings = defaultPlaybackSettings();
  expect([SPEEDS[settings.rateIndex], FADES[settings.fadeIndex]]).toEqual([60, 1800]);
});

test("data and messages are off until turned on; a group turned off stays off", () => {
  const none = defaultPlaybackSettings();
  expect(["voice", "ta", "precision", "messages", "data", "source:x"].map((id) => groupOn(none, id))).toEqual([true, true, true, false, false, true]);
  const changed = withGroup(withGroup(none, "data", true), "voice", false);
  expect([groupOn(changed, "data"), groupOn(changed, "voice")]).toEqual([true, false]);
  expect(groupOn(withGroup(changed, "data", false), "data")).toBe(false);
});

test("groups are ordered voice, timing advance, precision, messages, data, then sources by label", () => {
  const g = (id: string, label: string) => ({ id, label, count: 1, on: true });
  const ordered = orderGroups([g("source:b", "Apple"), g("data", "Data"), g("source:a", "Zed"), g("voice", "Voice"), g("messages", "Messages"), g("ta", "Timing Advance")]);
  expect(ordered.map((x) => x.id)).toEqual(["voice", "ta", "messages", "data", "source:b", "source:a"]);
});

describe("a tick", () => {
  const items = normaliseItems([
    { key: "a", start: 0, end: 1000 },
    { key: "b", start: 10_000_000, end: 10_000_000 },
  ]);
  const end = 10_000_000;
  test.each([
    ["moves by the real time elapsed times the speed", 5000, 100, 60, { skipQuiet: true, nothingShown: false, end }, 11_000],
    ["jumps a quiet stretch to the next record", 5000, 100, 60, { skipQuiet: true, nothingShown: true, end }, 10_000_000],
    ["does not jump while something shows", 5000, 100, 60, { skipQuiet: true, nothingShown: false, end }, 11_000],
    ["does not jump when asked not to", 5000, 100, 60, { skipQuiet: false, nothingShown: true, end }, 11_000],
    ["does not jump a stretch under two seconds of playback", 9_900_000, 100, 60, { skipQuiet: true, nothingShown: true, end }, 9_906_000],
    ["never passes the end", 9_999_000, 100, 60, { skipQuiet: false, nothingShown: false, end }, 10_000_000],
  ])("%s", (_, t, elapsed, speed, options, expected) => {
    expect(advance(items, t, elapsed, speed, options)).toBe(expected);
  });
});

test("the steps go to the record before and the next one", () => {
  const items = normaliseItems([10, 20, 20, 30].map((start, i) => ({ key: `k${i}`, start, end: start })));
  expect([5, 10, 20, 25, 40].map((t) => stepBack(items, t))).toEqual([10, 10, 10, 20, 30]);
  expect([5, 10, 20, 25, 40].map((t) => stepOn(items, t))).toEqual([10, 20, 30, 30, 40]);
});

test.each([
  [0, "0 sec"],
  [1, "1 sec"],
  [90, "1 min 30 sec"],
  [3600, "1 hr"],
  [3725, "1 hr 2 min"],
  [86400 * 2 + 3600 * 5 + 7, "2 days 5 hr"],
  [604800 * 2 + 86400, "2 weeks 1 day"],
  [604800 + 60, "1 week 1 min"],
  [Infinity, "for good"],
])("%s seconds read %s", (seconds, words) => {
  expect(durationPhrase(seconds)).toBe(words);
});

test.each([
  [60, 1800, "Records stay 30 min (30 sec of playback)"],
  [86400, 60, "Records stay 1 min (under 1 sec of playback)"],
  [1, 3600, "Records stay 1 hr (1 hr of playback)"],
  [60, 0, "Records go when they end"],
  [60, Infinity, "Records stay on the map"],
])("at speed %s a fade of %s reads %s", (speed, fade, text) => {
  expect(fadeText(fade, speed)).toBe(text);
});
