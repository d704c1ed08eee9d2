import { registerConfirmHost, type ConfirmRequest } from "./confirm";
import { allowRemoteEmailThisSession, endSessionAccess } from "../storage/sessionAccess";
import {
  confirmLinkedMedia,
  mediaFetchAllowed,
  noBodyReason,
  onRemoteContentChange,
  remoteContentMode,
  remoteContentStatus,
  remoteSwitchText,
  setRemoteContentForEveryEmail,
} from "./remoteContent";

const SETTING = "zarvodesk.media-url-fetch-allowed.v1";
let asked: ConfirmRequest[];
let answer: boolean;
let unregister: () => void;

beforeEach(() => {
  localStorage.clear();
  endSessionAccess();
  asked = [];
  answer = true;
  unregister = registerConfirmHost((request) => {
    asked.push(request);
    request.answer(answer);
  });
});
afterEach(() => unregister());

test.each([
  ["data:image/png;base64,AA", false, true],
  ["blob:http://127.0.0.1:5/abc", false, true],
  ["http://127.0.0.1:41234/media/7/a.jpg", false, true],
  ["http://localhost:9/a.jpg", false, false],
  ["http://127.0.0.1:631/printers/a.jpg", false, false],
  ["http://media.localhost/a.jpg", false, false],
  ["http://[::1]:9/a.jpg", false, false],
  ["http://localhost:9/a.jpg", true, true],
  ["https://cdn.example/a.jpg", false, false],
  ["https://cdn.example/a.jpg", true, true],
  ["file:///etc/passwd", true, false],
  ["smb://server/share/a.jpg", true, false],
  ["ftp://files.example/a.jpg", true, false],
  ["javascript:alert(1)", true, false],
  ["not a link", true, false],
])("mediaFetchAllowed(%s) with the setting %s is %s", (link, setting, allowed) => {
  if (setting) localStorage.setItem(SETTING, "true");
  expect(mediaFetchAllowed(link)).toBe(allowed);
});

test("the modes in their precedence, each change told, the session switch asked about first", async () => {
  const told: string[] = [];
  const stop = onRemoteContentChange(() => told.push(remoteContentMode()));
  window.addEventListener("zarvo-email-remote-session-changed", (e) => told.push(`event ${(e as CustomEvent).detail.value}`), { once: true });
  expect(remoteContentMode()).toBe("off");
  answer = false;
  await setRemoteContentForEveryEmail(true);
  expect(remoteContentMode()).toBe("off");
  expect(asked[0].options).toEqual({ title: "Show remote content in every email?", okLabel: "I understand - show it in every email", cancelLabel: "Cancel" });
  expect(asked[0].message).toContain("It is off again after Zarvo restarts, a case is opened, or the workspace is cleared.");
  answer = true;
  await setRemoteContentForEveryEmail(true);
  expect(remoteContentMode()).toBe("section");
  localStorage.setItem(SETTING, "true");
  window.dispatchEvent(new StorageEvent("storage", { key: SETTING }));
  expect(remoteContentMode()).toBe("settings");
  localStorage.removeItem(SETTING);
  endSessionAccess();
  stop();
  expect(told).toEqual(["section", "event true", "settings", "off"]);
  expect(remoteContentMode()).toBe("off");
});

test("the switch, the reader's line and the no-body reasons", () => {
  expect(remoteSwitchText("off")).toEqual({ label: "Remote content: Off", title: "Show remote images and links in every email - after a warning", disabled: false });
  expect(remoteSwitchText("settings").disabled).toBe(true);
  expect(remoteContentStatus("off", false, 1)).toBe("1 remote image not loaded, so the sender cannot tell the email was opened.");
  expect(remoteContentStatus("off", false, 3)).toBe("3 remote images not loaded, so the sender cannot tell the email was opened.");
  expect(remoteContentStatus("off", false, 0)).toBeNull();
  expect(remoteContentStatus("off", true, 3)).toBe("Remote content is showing for this email.");
  expect(remoteContentStatus("section", false, 3)).toBe("Remote content is on for every email until Zarvo closes.");
  expect(noBodyReason(true)).toBe("This email was sent as plain text, so it has no remote content.");
  allowRemoteEmailThisSession(false);
});

test("linked media asks before it is previewed or opened", async () => {
  answer = false;
  expect(await confirmLinkedMedia("preview", "https://cdn.example/a.mp4")).toBe(false);
  expect(asked[0].options).toEqual({ title: "Preview media from an external URL?", okLabel: "Preview", cancelLabel: "Cancel", url: "https://cdn.example/a.mp4" });
});
