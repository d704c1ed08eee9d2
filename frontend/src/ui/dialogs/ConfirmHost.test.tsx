import { act, fireEvent, render, screen } from "@testing-library/react";
import { installMockShell } from "../../shell/mock";
import { flush } from "../../test/flush";
import { confirm } from "../confirm";
import { installExternalLinkGuard } from "../linkGuard";
import { ConfirmHost, siteOf } from "./ConfirmHost";

const dialog = () => screen.queryByRole("alertdialog");

/** Asks, lets the host draw the question, and hands back the pending answer. */
async function ask(message: string, options?: Parameters<typeof confirm>[1]): Promise<{ answer: Promise<boolean> }> {
  let answer!: Promise<boolean>;
  await act(async () => {
    answer = confirm(message, options);
  });
  return { answer };
}

test("two questions asked together are shown one after the other", async () => {
  render(<ConfirmHost />);
  const { answer: first } = await ask("Delete the map?", { title: "Delete map", okLabel: "Delete", tone: "danger" });
  const { answer: second } = await ask("Remove the profile?");

  expect(screen.getAllByRole("alertdialog")).toHaveLength(1);
  expect(screen.getByRole("heading", { name: "Delete map" })).toBeTruthy();
  fireEvent.click(screen.getByRole("button", { name: "Delete" }));
  expect(await first).toBe(true);

  expect(screen.getByRole("heading", { name: "Are you sure?" })).toBeTruthy();
  expect(dialog()!.textContent).toContain("Remove the profile?");
  fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
  expect(await second).toBe(false);
  expect(dialog()).toBeNull();
});

test("the cancel button has the focus and the danger tone marks the OK button", async () => {
  render(<ConfirmHost />);
  await ask("Clear every file?", { tone: "danger", okLabel: "Clear Files", cancelLabel: "Keep" });
  expect(document.activeElement).toBe(screen.getByRole("button", { name: "Keep" }));
  expect(screen.getByRole("button", { name: "Clear Files" }).className).toBe("danger");
  await ask("Plain?");
  fireEvent.click(screen.getByRole("button", { name: "Keep" }));
  expect(screen.getByRole("button", { name: "OK" }).className).toBe("primary");
});

test("the page's host going away answers every waiting question Cancel", async () => {
  const view = render(<ConfirmHost />);
  const answers = [(await ask("one?")).answer, (await ask("two?")).answer];
  view.unmount();
  expect(await Promise.all(answers)).toEqual([false, false]);
});

test("Escape answers Cancel before any other key handler of the page sees it", async () => {
  const elsewhere = vi.fn();
  window.addEventListener("keydown", elsewhere);
  document.addEventListener("keydown", elsewhere, true);
  try {
    render(<ConfirmHost />);
    const { answer: first } = await ask("one?");
    const { answer: second } = await ask("two?");
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(await first).toBe(false);
    expect(elsewhere).not.toHaveBeenCalled();
    // The next question is shown and answers on its own.
    fireEvent.click(screen.getByRole("button", { name: "OK" }));
    expect(await second).toBe(true);
    // With no question shown, Escape belongs to the page again.
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(elsewhere).toHaveBeenCalled();
  } finally {
    window.removeEventListener("keydown", elsewhere);
    document.removeEventListener("keydown", elsewhere, true);
  }
});

describe("a question about a web address", () => {
  test.each<[string, string | null]>([
    ["https://news.example.org/a?b=1", "news.example.org"],
    ["mailto:ana%20b@example.org?subject=hi", "ana b@example.org"],
    ["not a url", null],
  ])("the site of %s is %j", (url, site) => {
    expect(siteOf(url)).toBe(site);
  });

  test("shows the site and the whole address apart from the text", async () => {
    render(<ConfirmHost />);
    const url = "https://example.org/path?q=1";
    await ask(`Go there?\n\n${url}\n\nOnly if you trust it.`, { url });
    const shown = dialog()!;
    expect(screen.getByText("example.org").tagName).toBe("STRONG");
    expect(screen.getByTitle("The whole address").textContent).toBe(url);
    // The text is what follows the address.
    expect(screen.getByText("Only if you trust it.")).toBeTruthy();
    expect(shown.textContent).not.toContain("Go there?");
  });

  test("a text that does not hold the address is shown whole; an unreadable address names no site", async () => {
    render(<ConfirmHost />);
    await ask("Open the link?", { url: "::nonsense" });
    expect(screen.getByText("Open the link?")).toBeTruthy();
    expect(screen.queryByText("Site")).toBeNull();
    expect(screen.getByTitle("The whole address").textContent).toBe("::nonsense");
  });
});

test("an external link asks through the page's dialog and opens in the system browser on OK", async () => {
  const shell = installMockShell();
  shell.handle("open_with_system", () => null);
  const win = window;
  installExternalLinkGuard(win);
  render(<ConfirmHost />);
  const a = document.createElement("a");
  a.href = "https://example.org/report";
  a.textContent = "report";
  document.body.append(a);
  // jsdom would try to navigate otherwise.
  const stop = (e: Event) => e.preventDefault();
  window.addEventListener("click", stop);
  try {
    await act(async () => {
      fireEvent.click(a);
    });
    expect(screen.getByRole("heading", { name: "Navigate to an external URL?" })).toBeTruthy();
    expect(screen.getByText("example.org")).toBeTruthy();
    expect(shell.shellCalls).toEqual([]);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Open in browser" }));
    });
    await flush();
    expect(shell.callsOf("open_with_system")).toEqual([{ target: "https://example.org/report" }]);
  } finally {
    window.removeEventListener("click", stop);
    a.remove();
  }
});
