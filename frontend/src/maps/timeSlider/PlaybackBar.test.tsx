import { act, fireEvent, render, screen } from "@testing-library/react";
import { useRef, useState } from "react";
import { PlaybackBar } from "./PlaybackBar";
import { defaultPlaybackSettings, FADES, itemSpan, normaliseItems, SPEEDS, type PlaybackItem, type PlaybackSettings } from "./playback";

const at = (hms: string) => Date.parse(`2024-05-01T${hms}Z`);
const clock = (ms: number) => new Date(ms).toISOString().slice(11, 19);

/** The bar as a window holds it: playing and settings kept outside it, every report recorded. */
function Harness({ items, settings: start, reports }: { items: PlaybackItem[]; settings?: Partial<PlaybackSettings>; reports: Array<Map<string, number>> }) {
  const [playing, setPlaying] = useState(false);
  const [settings, setSettings] = useState({ ...defaultPlaybackSettings(), ...start });
  const times = useRef(0);
  const list = normaliseItems(items);
  const { end, longest } = itemSpan(list);
  return (
    <PlaybackBar
      items={list}
      end={end}
      longest={longest}
      playing={playing}
      settings={settings}
      groups={[]}
      timeText={clock}
      onShown={(shown) => reports.push(new Map(shown))}
      // A window keeps the time in a ref: an answer back must not be taken for anything.
      onTime={(t) => (times.current = t)}
      onPlaying={setPlaying}
      onSettings={setSettings}
      onGroup={() => {}}
      onClose={() => {}}
    />
  );
}

beforeEach(() => vi.useFakeTimers({ now: at("09:00:00") }));
afterEach(() => vi.useRealTimers());

const shownTime = () => screen.getByText(/^\d\d:\d\d:\d\d$/).textContent;
const tick = (ms: number) => act(() => void vi.advanceTimersByTime(ms));

test("without records the bar says so and offers nothing to play", () => {
  render(<Harness items={[{ key: "x", start: NaN, end: NaN }]} reports={[]} />);
  expect(screen.getByText("No records to play")).toBeTruthy();
  for (const name of ["Play", "Back to the record before", "On to the next record"]) expect((screen.getByRole("button", { name }) as HTMLButtonElement).disabled).toBe(true);
  expect((screen.getByRole("slider", { name: "Time" }) as HTMLInputElement).disabled).toBe(true);
  expect(screen.getByText("0 of 0 on the map")).toBeTruthy();
});

test("a 90 s record played at 60 is on at 10:01:30, at 0.6 at 10:16:30 and gone at 10:31:31, playing stopping at the end", () => {
  const reports: Array<Map<string, number>> = [];
  const items = [
    { key: "call", start: at("10:00:00"), end: at("10:01:30") },
    { key: "last", start: at("10:40:00"), end: at("10:40:00") },
  ];
  render(<Harness items={items} settings={{ skipQuiet: false }} reports={reports} />);
  expect(shownTime()).toBe("10:00:00");
  expect(reports.at(-1)).toEqual(new Map([["call", 1]]));
  fireEvent.click(screen.getByRole("button", { name: "Play" }));
  // 90 s of records' time is 1.5 s of playback at 60.
  tick(1500);
  expect(shownTime()).toBe("10:01:30");
  expect(reports.at(-1)).toEqual(new Map([["call", 1]]));
  tick(15_000);
  expect(shownTime()).toBe("10:16:30");
  expect(reports.at(-1)).toEqual(new Map([["call", 0.6]]));
  tick(15_000);
  tick(100);
  expect(shownTime()).toBe("10:31:36");
  expect(reports.at(-1)).toEqual(new Map());
  expect(screen.getByText("0 of 2 on the map")).toBeTruthy();
  // Reports come only when the map changes: one per opacity step, not one per tick.
  expect(reports.length).toBeLessThan(15);
  tick(60_000);
  expect(shownTime()).toBe("10:40:00");
  expect(screen.getByRole("button", { name: "Play" })).toBeTruthy();
  // Pressed once the clock has run out, Play rewinds to the earliest record.
  fireEvent.click(screen.getByRole("button", { name: "Play" }));
  expect(shownTime()).toBe("10:00:00");
});

test("with nothing on the map a quiet stretch is skipped to the next record", () => {
  const items = ["10:00:00", "15:00:00", "15:00:30", "15:00:45"].map((t, i) => ({ key: `r${i}`, start: at(t), end: at(t) }));
  render(<Harness items={items} settings={{ fadeIndex: FADES.indexOf(0), rateIndex: SPEEDS.indexOf(10) }} reports={[]} />);
  fireEvent.click(screen.getByRole("button", { name: "Play" }));
  // The first tick leaves the first record behind; the next finds the map empty and goes five hours on.
  tick(200);
  expect(shownTime()).toBe("15:00:00");
  // The next record is 30 s away, more than two seconds of playback at 10: skipped to it.
  tick(200);
  expect(shownTime()).toBe("15:00:30");
  // The one after is 15 s away, under two seconds of playback: played through.
  tick(200);
  expect(shownTime()).toBe("15:00:32");
});

test("the steps and the slider move the time and stop playing", () => {
  const items = ["10:00:00", "10:05:00", "10:20:00"].map((t, i) => ({ key: `r${i}`, start: at(t), end: at(t) }));
  render(<Harness items={items} reports={[]} />);
  fireEvent.click(screen.getByRole("button", { name: "On to the next record" }));
  expect(shownTime()).toBe("10:05:00");
  fireEvent.click(screen.getByRole("button", { name: "Play" }));
  fireEvent.click(screen.getByRole("button", { name: "On to the next record" }));
  expect(shownTime()).toBe("10:20:00");
  expect(screen.getByRole("button", { name: "Play" })).toBeTruthy();
  fireEvent.click(screen.getByRole("button", { name: "Back to the record before" }));
  expect(shownTime()).toBe("10:05:00");
  fireEvent.change(screen.getByRole("slider", { name: "Time" }), { target: { value: String(at("10:10:00")) } });
  expect(shownTime()).toBe("10:10:00");
  expect(screen.getByText("2 of 3 on the map")).toBeTruthy();
});

test("a lone record's slider runs a second on from it, and the time stays where it is dragged", () => {
  render(<Harness items={[{ key: "a", start: at("10:00:00"), end: at("10:00:00") }]} reports={[]} />);
  const slider = screen.getByRole("slider", { name: "Time" }) as HTMLInputElement;
  expect(Number(slider.max) - Number(slider.min)).toBe(1000);
  fireEvent.change(slider, { target: { value: slider.max } });
  expect(shownTime()).toBe("10:00:01");
  expect(screen.getByText("1 of 1 on the map")).toBeTruthy();
});

test("the options read what speed and fade mean, and the settings change through the window", () => {
  render(<Harness items={[{ key: "a", start: at("10:00:00"), end: at("10:00:00") }]} reports={[]} />);
  fireEvent.click(screen.getByRole("button", { name: "Options" }));
  expect(screen.getByText("1 sec = 1 min")).toBeTruthy();
  expect(screen.getByText("Records stay 30 min (30 sec of playback)")).toBeTruthy();
  expect(screen.getByText("The table shows no records that map.")).toBeTruthy();
  const [speed, fade] = screen.getAllByRole("slider").filter((s) => s.getAttribute("aria-label") !== "Time");
  fireEvent.change(speed, { target: { value: String(SPEEDS.indexOf(86400)) } });
  fireEvent.change(fade, { target: { value: String(FADES.indexOf(60)) } });
  expect(screen.getByText("1 sec = 1 day")).toBeTruthy();
  expect(screen.getByText("Records stay 1 min (under 1 sec of playback)")).toBeTruthy();
});

test("a window whose time callback answers a value can close the bar", () => {
  let kept = 0;
  const { unmount } = render(
    <PlaybackBar
      items={[{ key: "a", start: at("10:00:00"), end: at("10:00:00") }]}
      end={at("10:00:00")}
      longest={0}
      playing={false}
      settings={defaultPlaybackSettings()}
      groups={[]}
      timeText={clock}
      onShown={() => {}}
      onTime={(t) => (kept = t)}
      onPlaying={() => {}}
      onSettings={() => {}}
      onGroup={() => {}}
      onClose={() => {}}
    />,
  );
  expect(kept).toBe(at("10:00:00"));
  expect(() => unmount()).not.toThrow();
});
