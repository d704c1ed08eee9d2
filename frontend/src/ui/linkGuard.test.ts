import { installMockShell, type MockShell } from "../shell/mock";
import { flush } from "../test/flush";
import type { ConfirmOptions } from "./confirm";
import { installExternalLinkGuard, openExternalLink } from "./linkGuard";

const asked: Array<{ message: string; options: ConfirmOptions }> = [];
let answer = true;
let preventedByGuard: boolean | undefined;

beforeAll(() => {
  installExternalLinkGuard(window, async (message, options) => {
    asked.push({ message, options });
    return answer;
  });
  // Registered after the guard, so it sees what the guard did; it then stops
  // jsdom's own navigation attempt.
  const record = (event: Event) => {
    preventedByGuard = event.defaultPrevented;
    event.preventDefault();
  };
  window.addEventListener("click", record);
  window.addEventListener("auxclick", record);
});

let shell: MockShell;
beforeEach(() => {
  shell = installMockShell();
  shell.handle("open_with_system", () => null);
  asked.length = 0;
  answer = true;
  preventedByGuard = undefined;
  document.body.innerHTML = "";
});

function linkTo(href: string, inner = "link"): HTMLElement {
  const a = document.createElement("a");
  a.setAttribute("href", href);
  a.innerHTML = `<span>${inner}</span>`;
  document.body.append(a);
  return a.querySelector("span")!;
}

const click = (target: Element, type = "click", button = 0) => target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, button }));

const origin = window.location.origin;

test.each<[string, string, string, number, boolean]>([
  ["an https link", "https://example.org/a?b=1", "click", 0, true],
  ["a middle click on an https link", "https://example.org/", "auxclick", 1, true],
  ["an http link", "http://example.org/", "click", 0, true],
  ["a mailto link", "mailto:ana@example.org", "click", 0, true],
  ["a loopback page of another port", "http://127.0.0.1:9/evidence.jpg", "click", 0, true],
])("%s is offered first and the page never navigates", async (_, href, type, button) => {
  click(linkTo(href), type, button);
  expect(preventedByGuard).toBe(true);
  await flush();
  const url = new URL(href).href;
  expect(asked).toEqual([
    {
      message: `Navigate to an external URL?\n\n${url}\n\nThis opens your browser and connects this computer to that site. Only continue if you trust the destination and your investigation allows it.`,
      options: { title: "Navigate to an external URL?", okLabel: "Open in browser", cancelLabel: "Cancel", url },
    },
  ]);
  expect(shell.callsOf("open_with_system")).toEqual([{ target: url }]);
});

test.each<[string, string, string, number]>([
  ["a link of the page's own origin", `${origin}/help`, "click", 0],
  ["a relative link", "assets/manual.html", "click", 0],
  ["a fragment link", "#section-2", "click", 0],
  ["another scheme", "javascript:void(0)", "click", 0],
  ["a file link", "file:///etc/passwd", "click", 0],
  ["a right button's auxiliary click", "https://example.org/", "auxclick", 2],
])("%s is left alone", async (_, href, type, button) => {
  click(linkTo(href), type, button);
  expect(preventedByGuard).toBe(false);
  await flush();
  expect(asked).toEqual([]);
});

test.each([
  ["a tel link", "tel:+15551234567"],
  ["a web link with a space in it", "https://example.org/a b"],
  ["a web link with a line break in it", "https://example.org/a\nb"],
])("%s is swallowed: nothing asks, nothing opens", async (_, href) => {
  click(linkTo(href));
  expect(preventedByGuard).toBe(true);
  await flush();
  expect(asked).toEqual([]);
  expect(shell.callsOf("open_with_system")).toEqual([]);
});

test.each([
  ["a link with spaces", "https://example.org/a b", 0],
  ["a script address", "javascript:alert(1)", 0],
  ["a file address", "file:///etc/passwd", 0],
  ["a web address", " https://example.org/x ", 1],
  ["a mailto address", "mailto:ana@example.org", 1],
])("openExternalLink: %s", async (_, link, offered) => {
  await openExternalLink(link, window, async (message, options) => {
    asked.push({ message, options });
    return true;
  });
  expect(asked.length).toBe(offered);
  expect(shell.callsOf("open_with_system").length).toBe(offered);
});

test("a tel link is swallowed: nothing asks, nothing opens", async () => {
  click(linkTo("tel:+15551234567"));
  expect(preventedByGuard).toBe(true);
  await flush();
  expect(asked).toEqual([]);
  expect(shell.callsOf("open_with_system")).toEqual([]);
});

test("a click that an earlier handler prevented is not offered", async () => {
  const inner = linkTo("https://example.org/");
  inner.addEventListener("click", (e) => e.preventDefault());
  click(inner);
  await flush();
  expect(asked).toEqual([]);
});

test("declining opens nothing", async () => {
  answer = false;
  click(linkTo("https://example.org/"));
  await flush();
  expect(shell.callsOf("open_with_system")).toEqual([]);
});

test("when the system cannot open the link the browser opens it with no opener", async () => {
  shell.handle("open_with_system", () => {
    throw "Failed to open https://example.org/: no handler";
  });
  const open = vi.spyOn(window, "open").mockReturnValue(null);
  click(linkTo("https://example.org/"));
  await flush();
  expect(open).toHaveBeenCalledWith("https://example.org/", "_blank", "noopener");
  open.mockRestore();
});

test("an area of an image map counts as a link", async () => {
  document.body.innerHTML = '<map name="m"><area href="https://example.org/" shape="rect" coords="0,0,1,1"></map>';
  click(document.querySelector("area")!);
  expect(preventedByGuard).toBe(true);
});
