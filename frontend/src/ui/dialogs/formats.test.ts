// @vitest-environment node
import { formatFreed, formatMoment, formatSize } from "./formats";
import { dateTimeDisplay, readTypedTime, timeDisplay, timeValue } from "./timeText";

test.each<[number | null | undefined, string]>([
  [undefined, "Unknown"],
  [null, "Unknown"],
  [0, "Unknown"],
  [NaN, "Unknown"],
  [Infinity, "Unknown"],
  [1, "1 bytes"],
  [1023, "1023 bytes"],
  [1024, "1.0 KB"],
  [1536, "1.5 KB"],
  [1024 * 1024 - 1, "1024.0 KB"],
  [5 * 1024 * 1024, "5.0 MB"],
  [3.25 * 1024 ** 3, "3.3 GB"],
  [2048 * 1024 ** 3, "2048.0 GB"],
])("a size of %j bytes reads %j", (bytes, text) => {
  expect(formatSize(bytes)).toBe(text);
});

test.each<[number, string]>([
  [0, "0 bytes"],
  [NaN, "0 bytes"],
  [2048, "2.0 KB"],
])("%j freed bytes read %j", (bytes, text) => {
  expect(formatFreed(bytes)).toBe(text);
});

test("a moment reads as the local date and time, or Unknown", () => {
  const at = Date.UTC(2024, 4, 6, 7, 8, 9);
  expect(formatMoment(at)).toBe(new Date(at).toLocaleString());
  expect([formatMoment(0), formatMoment(undefined), formatMoment(NaN)]).toEqual(["Unknown", "Unknown", "Unknown"]);
});

test.each<[string, string | null]>([
  ["2000", "20:00:00"],
  ["8p", "20:00:00"],
  ["8 PM", "20:00:00"],
  ["8:00 p.m.", "20:00:00"],
  ["8:30:15pm", "20:30:15"],
  ["12am", "00:00:00"],
  ["12 pm", "12:00:00"],
  ["12:05 a.m.", "00:05:00"],
  ["0 am", "00:00:00"],
  ["20:00", "20:00:00"],
  ["20.15", "20:15:00"],
  ["7", "07:00:00"],
  ["800", "08:00:00"],
  ["83015", "08:30:15"],
  ["235959", "23:59:59"],
  ["  9:5 ", "09:05:00"],
  ["24:00", null],
  ["0 pm", null],
  ["13pm", null],
  ["8:60", null],
  ["8:00:60", null],
  ["1234567", null],
  ["12", "12:00:00"],
  ["8:", null],
  ["am", null],
  ["eight", null],
  ["8:00:00:00", null],
])("typed %j reads as %j", (typed, value) => {
  const time = readTypedTime(typed);
  expect(time && timeValue(time)).toBe(value);
});

test("without seconds a time is handed on as HH:MM", () => {
  expect(timeValue(readTypedTime("8:30:15p")!, false)).toBe("20:30");
});

test.each<[string, boolean, string]>([
  ["00:00:00", true, "12:00:00 AM"],
  ["12:00:00", true, "12:00:00 PM"],
  ["13:05:09", true, "01:05:09 PM"],
  ["09:30", true, "09:30:00 AM"],
  ["23:59:59", false, "11:59 PM"],
  ["", true, ""],
  ["9:30", true, ""],
])("%j shows as %j", (value, withSeconds, shown) => {
  expect(timeDisplay(value, withSeconds)).toBe(shown);
});

test.each<[string, string, string]>([
  ["2024-03-04", "00:07", "03/04/2024 12:07:00 AM"],
  ["2024-12-31", "23:59:59", "12/31/2024 11:59:59 PM"],
  ["2024-3-4", "00:07", ""],
  ["2024-03-04", "", ""],
])("%s at %s shows as %j", (date, time, shown) => {
  expect(dateTimeDisplay(date, time)).toBe(shown);
});
