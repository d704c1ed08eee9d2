import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { installMockShell, type MockShell } from "../../shell/mock";
import { flush } from "../../test/flush";
import { allowMapsThisSession } from "../../storage/sessionAccess";
import { caseStore } from "../../storage/caseStore";
import { Workspace } from "../workspace/Workspace";
import { ReclaimDiskSpace, type OpenCaseState } from "./ReclaimDiskSpace";
import { useWorkingFiles } from "./workingFiles";

let shell: MockShell;
let usage: Record<string, unknown>;

beforeEach(() => {
  localStorage.clear();
  caseStore.clear();
  allowMapsThisSession(false);
  shell = installMockShell();
  usage = { "message-stores": 5 * 1024 * 1024, "media-cache": 2048, checkpoints: 0, scratch: 1024, "installer-files": 0 };
  shell.handle("get_working_files_usage", () => JSON.stringify(usage));
  shell.handle("get_saved_projects_location", () => "/home/ana/Documents/Zarvo/saved-projects");
  shell.handle("instagram_session_status", () => ({ signedIn: false }));
});

async function openSettings(page?: string) {
  render(<Workspace />);
  await act(flush);
  await act(async () => {
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
  });
  const dialog = screen.getByRole("dialog", { name: "Settings" });
  if (page) {
    await act(async () => {
      fireEvent.click(within(dialog).getByRole("button", { name: new RegExp(`^${page}`) }));
    });
  }
  return dialog;
}

const ask = () => screen.getByRole("alertdialog");

/** The program answers as it does for a command it does not have. */
const lacks = (command: string) =>
  shell.handle(command, () => {
    throw `Command ${command} not found`;
  });
const errorRecords = () => shell.callsOf("append_error_log");

test("the index lists the categories in order; a page goes back; closing and opening again starts at the index", async () => {
  const dialog = await openSettings();
  const rows = within(dialog)
    .getAllByRole("listitem")
    .map((li) => li.querySelector("strong")!.textContent);
  expect(rows).toEqual(["Bookmarks", "Display", "Online Access", "Storage", "Troubleshooting"]);
  fireEvent.click(within(dialog).getByRole("button", { name: /^Display/ }));
  expect(within(dialog).getByRole("heading", { name: "Display" })).toBeTruthy();
  fireEvent.click(within(dialog).getByRole("button", { name: "‹ Back" }));
  expect(within(dialog).getByRole("heading", { name: "Settings" })).toBeTruthy();
  fireEvent.click(within(dialog).getByRole("button", { name: /^Storage/ }));
  fireEvent.click(within(dialog).getByRole("button", { name: "Close" }));
  expect(screen.queryByRole("dialog")).toBeNull();
  await act(async () => {
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
  });
  expect(screen.getByRole("heading", { name: "Settings" })).toBeTruthy();
});

describe("Display", () => {
  test("the text size applies at once, is kept, and Default brings back 100", async () => {
    const dialog = await openSettings("Display");
    const slider = within(dialog).getByRole("slider", { name: "Text Size" });
    const reset = within(dialog).getByRole("button", { name: "Default" }) as HTMLButtonElement;
    expect(reset.disabled).toBe(true);
    fireEvent.change(slider, { target: { value: "115" } });
    expect(within(dialog).getByText("Current size: 115%")).toBeTruthy();
    expect(document.body.style.getPropertyValue("--text-scale")).toBe("1.15");
    expect(localStorage.getItem("zarvodesk.text-scale.v1")).toBe("115");
    fireEvent.click(reset);
    expect(within(dialog).getByText("Current size: 100%")).toBeTruthy();
    expect(localStorage.getItem("zarvodesk.text-scale.v1")).toBe("100");
  });

  test.each<[string, string | null, string]>([
    ["Oldest first", "oldest", "Every dated view opens with the oldest first. Undated rows stay at the end either way."],
    ["Newest first", "newest", "Every dated view opens with the newest first. Undated rows stay at the end either way."],
    ["Each view's own order", null, "Most tables open with the newest first; messages, media and Flock with the oldest first. Undated rows stay at the end either way."],
  ])("choosing %s keeps it and tells open views at once", async (label, stored, note) => {
    localStorage.setItem("zarvodesk.time-order.v1", stored === "oldest" ? "newest" : "oldest");
    const dialog = await openSettings("Display");
    const told: unknown[] = [];
    const listen = (e: Event) => told.push((e as CustomEvent).detail);
    window.addEventListener("zarvo-time-order-changed", listen);
    try {
      fireEvent.click(within(within(dialog).getByRole("radiogroup", { name: "Date Order" })).getByLabelText(label));
      expect(localStorage.getItem("zarvodesk.time-order.v1")).toBe(stored);
      expect(told).toEqual([{ value: stored }]);
      expect(within(dialog).getByText(note)).toBeTruthy();
    } finally {
      window.removeEventListener("zarvo-time-order-changed", listen);
    }
  });
});

describe("Online Access", () => {
  const remoteSwitch = (dialog: HTMLElement) => within(dialog).getByRole("switch", { name: "Media / Remote Content Access" });

  test("switching remote content on and cancelling the question leaves it blocked and writes nothing", async () => {
    const dialog = await openSettings("Online Access");
    const told = vi.fn();
    window.addEventListener("zarvo-media-url-fetch-setting-changed", told);
    try {
      await act(async () => {
        fireEvent.click(remoteSwitch(dialog));
      });
      expect(within(ask()).getByRole("heading", { name: "Allow Media / Remote Content Access?" })).toBeTruthy();
      await act(async () => {
        fireEvent.click(within(ask()).getByRole("button", { name: "Cancel" }));
      });
      expect(remoteSwitch(dialog).getAttribute("aria-checked")).toBe("false");
      expect(remoteSwitch(dialog).textContent).toBe("Blocked");
      expect(localStorage.getItem("zarvodesk.media-url-fetch-allowed.v1")).toBeNull();
      expect(told).not.toHaveBeenCalled();
    } finally {
      window.removeEventListener("zarvo-media-url-fetch-setting-changed", told);
    }
  });

  test("Allow keeps it and tells the screens; switching off removes it at once", async () => {
    const dialog = await openSettings("Online Access");
    const told: unknown[] = [];
    const listen = (e: Event) => told.push((e as CustomEvent).detail);
    window.addEventListener("zarvo-media-url-fetch-setting-changed", listen);
    try {
      await act(async () => {
        fireEvent.click(remoteSwitch(dialog));
      });
      await act(async () => {
        fireEvent.click(within(ask()).getByRole("button", { name: "Allow" }));
      });
      expect(remoteSwitch(dialog).textContent).toBe("Allowed");
      expect(localStorage.getItem("zarvodesk.media-url-fetch-allowed.v1")).toBe("true");
      await act(async () => {
        fireEvent.click(remoteSwitch(dialog));
      });
      expect(screen.queryByRole("alertdialog")).toBeNull();
      expect(localStorage.getItem("zarvodesk.media-url-fetch-allowed.v1")).toBeNull();
      expect(told).toEqual([{ value: true }, { value: false }]);
    } finally {
      window.removeEventListener("zarvo-media-url-fetch-setting-changed", listen);
    }
  });

  test("the map note tells always, this session only and blocked apart", async () => {
    const dialog = await openSettings("Online Access");
    const maps = within(dialog).getByRole("region", { name: "Map Access" });
    expect(within(maps).getByText(/^When blocked, maps show their points on a plain background/)).toBeTruthy();
    act(() => allowMapsThisSession(true));
    expect(within(maps).getByText(/^Allowed for this session only\./)).toBeTruthy();
    expect(within(maps).getByRole("switch").getAttribute("aria-checked")).toBe("false");
    await act(async () => {
      fireEvent.click(within(maps).getByRole("switch"));
    });
    expect(within(ask()).getByRole("heading", { name: "Always allow maps?" })).toBeTruthy();
    await act(async () => {
      fireEvent.click(within(ask()).getByRole("button", { name: "Allow" }));
    });
    expect(localStorage.getItem("zarvodesk.map-access-allowed.v1")).toBe("true");
    expect(within(maps).getByText("Maps load their imagery in every case, until you block it here.")).toBeTruthy();
  });

  describe("Instagram lookup", () => {
    const lookup = async () => {
      const dialog = await openSettings("Online Access");
      return within(dialog).getByRole("region", { name: "Instagram Lookup" });
    };

    test("the switch is kept as true or false and shows the session only while on", async () => {
      const section = await lookup();
      const toggle = within(section).getByRole("switch");
      expect(toggle.textContent).toBe("Off");
      expect(within(section).queryByText("Not signed in")).toBeNull();
      fireEvent.click(toggle);
      expect(localStorage.getItem("zarvo.instagram-lookup-enabled.v1")).toBe("true");
      expect(within(section).getByText("Not signed in")).toBeTruthy();
      fireEvent.click(toggle);
      expect(localStorage.getItem("zarvo.instagram-lookup-enabled.v1")).toBe("false");
    });

    test.each<[string, Record<string, unknown>, string]>([
      ["signed in", { state: "signedIn" }, "Signed in. Lookups now use this Instagram account."],
      ["closed", { state: "closed" }, "The sign-in window was closed before signing in finished."],
      ["timed out", { state: "timedOut" }, "Signing in took over 20 minutes, so the window was closed. Click Sign In to try again."],
      ["another state with a message", { state: "blocked", message: "Instagram asked for a code." }, "Instagram asked for a code."],
      ["another state without one", { state: "toString" }, "Signing in to Instagram did not finish."],
    ])("signing in that ends %s says so and reads the session again", async (_, event, text) => {
      localStorage.setItem("zarvo.instagram-lookup-enabled.v1", "true");
      shell.handle("open_instagram_login", () => null);
      const section = await lookup();
      await act(async () => {
        fireEvent.click(within(section).getByRole("button", { name: "Sign In" }));
      });
      const signing = within(section).getByRole("button", { name: "Signing In..." }) as HTMLButtonElement;
      expect(signing.disabled).toBe(true);
      expect(within(section).getByText("Sign in to Instagram in the window that opened")).toBeTruthy();
      const reads = shell.callsOf("instagram_session_status").length;
      await act(async () => shell.emit("instagram-login", event));
      expect(within(section).getByText(text)).toBeTruthy();
      expect(within(section).getByRole("button", { name: "Sign In" })).toBeTruthy();
      expect(shell.callsOf("instagram_session_status").length).toBe(reads + 1);
    });

    test("a sign-in that ends while Settings is closed still switches the lookup on", async () => {
      await lookup();
      fireEvent.click(screen.getByRole("button", { name: "Close" }));
      await act(async () => shell.emit("instagram-login", { state: "signedIn" }));
      expect(localStorage.getItem("zarvo.instagram-lookup-enabled.v1")).toBe("true");
    });

    test("a sign-in window that cannot open shows why", async () => {
      localStorage.setItem("zarvo.instagram-lookup-enabled.v1", "true");
      shell.handle("open_instagram_login", () => {
        throw "Zarvo could not open Instagram's sign-in window: no display";
      });
      const section = await lookup();
      await act(async () => {
        fireEvent.click(within(section).getByRole("button", { name: "Sign In" }));
      });
      expect(within(section).getByText("Zarvo could not open Instagram's sign-in window: no display")).toBeTruthy();
      expect(within(section).getByRole("button", { name: "Sign In" })).toBeTruthy();
      expect(errorRecords()).toEqual([expect.objectContaining({ context: "open_instagram_login" })]);
    });

    test("a sign-in window this version cannot open says so plainly, and is no error", async () => {
      localStorage.setItem("zarvo.instagram-lookup-enabled.v1", "true");
      lacks("open_instagram_login");
      const section = await lookup();
      await act(async () => {
        fireEvent.click(within(section).getByRole("button", { name: "Sign In" }));
      });
      expect(within(section).getByText("Signing in to Instagram is not available in this version of Zarvo yet.")).toBeTruthy();
      expect(within(section).queryByText(/not found/)).toBeNull();
      expect((within(section).getByRole("button", { name: "Sign In" }) as HTMLButtonElement).disabled).toBe(false);
      expect(errorRecords()).toEqual([]);
    });

    test("signed in, it offers Sign Out, which says how it went", async () => {
      localStorage.setItem("zarvo.instagram-lookup-enabled.v1", "true");
      const capturedAt = "2024-05-06T07:08:09Z";
      let signedIn = true;
      shell.handle("instagram_session_status", () => ({ signedIn, capturedAt, accountId: "17841" }));
      shell.handle("sign_out_instagram", () => {
        signedIn = false;
        return null;
      });
      const section = await lookup();
      expect(within(section).getByText(`Signed in ${new Date(capturedAt).toLocaleString()}`)).toBeTruthy();
      await act(async () => {
        fireEvent.click(within(section).getByRole("button", { name: "Sign Out" }));
      });
      expect(within(section).getByText("Signed out of Instagram.")).toBeTruthy();
      expect(within(section).getByText("Not signed in")).toBeTruthy();
    });

    // A status that cannot be read counts as not signed in, and Sign In stays
    // open; a failure says why, without claiming the account is signed out.
    test("a status this version cannot read leaves Sign In to try", async () => {
      localStorage.setItem("zarvo.instagram-lookup-enabled.v1", "true");
      lacks("instagram_session_status");
      const section = await lookup();
      expect(within(section).getByText("Not signed in")).toBeTruthy();
      expect(within(section).queryByText(/not available in this version/)).toBeNull();
      const signIn = within(section).getByRole<HTMLButtonElement>("button", { name: "Sign In" });
      expect([signIn.disabled, signIn.title]).toEqual([false, ""]);
      expect(errorRecords()).toEqual([]);
    });

    test.each<[string, () => void, string, boolean, boolean]>([
      [
        "a status that fails",
        () =>
          shell.handle("instagram_session_status", () => {
            throw "Failed to read the Instagram session: permission denied";
          }),
        "Failed to read the Instagram session: permission denied",
        true,
        true,
      ],
      [
        "a status answer that is not a session",
        () => shell.handle("instagram_session_status", () => 5),
        "Zarvo's answer about the Instagram sign-in could not be read.",
        true,
        false,
      ],
    ])("%s is told as such", async (_, arrange, text, canSignIn, reported) => {
      localStorage.setItem("zarvo.instagram-lookup-enabled.v1", "true");
      arrange();
      const section = await lookup();
      expect(within(section).getByText(text)).toBeTruthy();
      expect(within(section).queryByText("Not signed in")).toBeNull();
      expect((within(section).getByRole("button", { name: "Sign In" }) as HTMLButtonElement).disabled).toBe(!canSignIn);
      expect(errorRecords().map((r) => r.context)).toEqual(reported ? ["instagram_session_status"] : []);
    });
  });
});

describe("Storage", () => {
  test("the usage is read when Settings opens, and the total is shown", async () => {
    const dialog = await openSettings("Storage");
    expect(shell.callsOf("get_working_files_usage").length).toBeGreaterThanOrEqual(1);
    expect(within(dialog).getByText(/^Zarvo is using 5\.0 MB in working files\./)).toBeTruthy();
    expect(within(dialog).getByText("5.0 MB")).toBeTruthy();
  });

  test("with nothing on disk it says so", async () => {
    usage = {};
    const dialog = await openSettings("Storage");
    expect(within(dialog).getByText("No working files")).toBeTruthy();
    expect(within(dialog).getByText(/^Zarvo is using 0 bytes in working files\./)).toBeTruthy();
  });

  test("the saved-cases folder is read at start and changed through the folder dialog", async () => {
    shell.handleShell("dialog_open", () => "/mnt/evidence/cases");
    shell.handle("set_saved_projects_location", ({ path }) => `${path}/`);
    const dialog = await openSettings("Storage");
    const field = within(dialog).getByLabelText("Saved cases location:") as HTMLInputElement;
    expect(field.value).toBe("/home/ana/Documents/Zarvo/saved-projects");
    expect(field.title).toBe("/home/ana/Documents/Zarvo/saved-projects");
    await act(async () => {
      fireEvent.click(within(dialog).getByRole("button", { name: "Update" }));
    });
    expect(shell.shellCalls).toContainEqual({
      operation: "dialog_open",
      args: { title: "Choose Saved Cases Folder", directory: true },
    });
    expect(shell.callsOf("set_saved_projects_location")).toEqual([{ path: "/mnt/evidence/cases" }]);
    expect(field.title).toBe("/mnt/evidence/cases/");
  });

  test("a folder the program refuses is reported in an alert and the location stays", async () => {
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    shell.handleShell("dialog_open", () => "/nowhere");
    shell.handle("set_saved_projects_location", () => {
      throw "Choose an existing folder for saved projects.";
    });
    try {
      const dialog = await openSettings("Storage");
      await act(async () => {
        fireEvent.click(within(dialog).getByRole("button", { name: "Update" }));
      });
      expect(alert).toHaveBeenCalledWith("Choose an existing folder for saved projects.");
      expect((within(dialog).getByLabelText("Saved cases location:") as HTMLInputElement).title).toBe("/home/ana/Documents/Zarvo/saved-projects");
    } finally {
      alert.mockRestore();
    }
  });

  // No folder is shown that the program did not name.
  test.each<[string, () => void, string, boolean, boolean]>([
    ["not in this version", () => lacks("get_saved_projects_location"), "Choosing where cases are saved is not available in this version of Zarvo yet.", false, false],
    [
      "unreadable",
      () =>
        shell.handle("get_saved_projects_location", () => {
          throw "Failed to resolve saved projects directory: no home";
        }),
      "Failed to resolve saved projects directory: no home",
      true,
      true,
    ],
    ["answered with no folder", () => shell.handle("get_saved_projects_location", () => ""), "Zarvo did not name the saved cases folder.", true, false],
  ])("a location %s says so instead of a folder", async (_, arrange, text, canUpdate, reported) => {
    arrange();
    const dialog = await openSettings("Storage");
    const field = within(dialog).getByLabelText("Saved cases location:") as HTMLInputElement;
    expect(field.value).toBe("");
    expect(within(dialog).getByText(text)).toBeTruthy();
    expect((within(dialog).getByRole("button", { name: "Update" }) as HTMLButtonElement).disabled).toBe(!canUpdate);
    expect(errorRecords().map((r) => r.context)).toEqual(reported ? ["get_saved_projects_location"] : []);
  });

  test("choosing a folder when this version cannot set it says so", async () => {
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    shell.handleShell("dialog_open", () => "/mnt/evidence/cases");
    lacks("set_saved_projects_location");
    try {
      const dialog = await openSettings("Storage");
      await act(async () => {
        fireEvent.click(within(dialog).getByRole("button", { name: "Update" }));
      });
      expect(alert).toHaveBeenCalledWith("Choosing where cases are saved is not available in this version of Zarvo yet.");
      expect(errorRecords()).toEqual([]);
    } finally {
      alert.mockRestore();
    }
  });

  test("message media only is kept as true or removed", async () => {
    const dialog = await openSettings("Storage");
    const toggle = within(dialog).getByRole("switch", { name: "Message Media Only" });
    fireEvent.click(toggle);
    expect(localStorage.getItem("zarvodesk.parse-message-media-only.v1")).toBe("true");
    expect(toggle.textContent).toBe("On");
    fireEvent.click(toggle);
    expect(localStorage.getItem("zarvodesk.parse-message-media-only.v1")).toBeNull();
  });
});

describe("Reclaim Disk Space", () => {
  async function openReclaim() {
    const dialog = await openSettings("Storage");
    const before = shell.callsOf("get_working_files_usage").length;
    await act(async () => {
      fireEvent.click(within(dialog).getByRole("button", { name: "Reclaim" }));
    });
    expect(shell.callsOf("get_working_files_usage").length).toBe(before + 1);
    return screen.getByRole("dialog", { name: "Reclaim Disk Space" });
  }

  const scopeRow = (reclaim: HTMLElement, label: string) => within(reclaim).getByRole("group", { name: label });

  test("with nothing to delete every kind reads No files and cannot be deleted", async () => {
    usage = {};
    const reclaim = await openReclaim();
    for (const label of ["Parsed data stores", "Extracted media cache", "Interrupted parse checkpoints", "Temporary scratch files", "Older installation files"]) {
      const row = scopeRow(reclaim, label);
      expect(within(row).getByText("No files")).toBeTruthy();
      expect((within(row).getByRole("button", { name: "Delete" }) as HTMLButtonElement).disabled).toBe(true);
    }
    expect((within(reclaim).getByRole("button", { name: "Delete All Temporary Files" }) as HTMLButtonElement).disabled).toBe(true);
    expect(within(reclaim).getByText("No case is open, so nothing is reading these.")).toBeTruthy();
  });

  // A usage that was not measured shows no size at all, and nothing can be deleted.
  test.each<[string, () => void, string, string[]]>([
    [
      "fails",
      () =>
        shell.handle("get_working_files_usage", () => {
          throw "Failed to measure working files: permission denied";
        }),
      "Failed to measure working files: permission denied",
      ["get_working_files_usage", "get_working_files_usage"],
    ],
    ["is not a usage", () => shell.handle("get_working_files_usage", () => JSON.stringify([1, 2])), "Zarvo's answer about its working files could not be read.", []],
  ])("a usage that %s is told, without a figure, in Storage and Reclaim", async (_, arrange, text, records) => {
    arrange();
    const dialog = await openSettings("Storage");
    expect(within(dialog).getByText(text)).toBeTruthy();
    expect(within(dialog).queryByText(/bytes|No working files/)).toBeNull();
    await act(async () => {
      fireEvent.click(within(dialog).getByRole("button", { name: "Reclaim" }));
    });
    const reclaim = screen.getByRole("dialog", { name: "Reclaim Disk Space" });
    expect(within(reclaim).getByText(text)).toBeTruthy();
    expect(reclaim.querySelectorAll(".size")).toHaveLength(0);
    expect(within(reclaim).queryByText(/No files|bytes|KB|MB/)).toBeNull();
    for (const button of within(reclaim).getAllByRole("button", { name: /^Delete/ })) expect((button as HTMLButtonElement).disabled).toBe(true);
    // One record for each read: when Settings opened and when Reclaim did.
    expect(errorRecords().map((r) => r.context)).toEqual(records);
  });

  test("a usage this version cannot measure says so, offers no Reclaim, and is no error", async () => {
    lacks("get_working_files_usage");
    const dialog = await openSettings("Storage");
    const disk = within(dialog).getByRole("region", { name: "Disk Space" });
    expect(within(disk).getByText("Measuring and deleting working files is not available in this version of Zarvo yet.")).toBeTruthy();
    expect(within(disk).queryByText(/bytes|No working files/)).toBeNull();
    const reclaim = within(disk).getByRole("button", { name: "Reclaim" }) as HTMLButtonElement;
    expect(reclaim.disabled).toBe(true);
    expect(reclaim.title).toBe("Measuring and deleting working files is not available in this version of Zarvo yet.");
    expect(errorRecords()).toEqual([]);
  });

  test("deleting one kind asks with its warning, clears that scope and reads the usage again", async () => {
    shell.handle("clear_working_files", () => {
      usage = { ...usage, "message-stores": 0 };
      return 5 * 1024 * 1024;
    });
    const reclaim = await openReclaim();
    const group = within(reclaim).getByRole("region", { name: "Parsed records" });
    expect(within(group).getByText("5.0 MB", { selector: "h3 .size" })).toBeTruthy();
    await act(async () => {
      fireEvent.click(within(scopeRow(reclaim, "Parsed data stores")).getByRole("button", { name: "Delete" }));
    });
    const question = screen.getByRole("dialog", { name: "Delete these files?" });
    expect(within(question).getByText("Parsed data stores · 5.0 MB")).toBeTruthy();
    expect(within(question).getByText(/^Messages, IP activity, media and other stored records/).className).toBe("dialog-error");
    expect(within(question).getByText("Saved cases are not affected.")).toBeTruthy();
    const reads = shell.callsOf("get_working_files_usage").length;
    await act(async () => {
      fireEvent.click(within(question).getByRole("button", { name: "Delete" }));
    });
    expect(shell.callsOf("clear_working_files")).toEqual([{ scopes: ["message-stores"] }]);
    expect(shell.callsOf("get_working_files_usage").length).toBe(reads + 1);
    expect(screen.queryByRole("dialog", { name: "Delete these files?" })).toBeNull();
    expect(within(reclaim).getByRole("status").textContent).toBe("Freed 5.0 MB.");
    expect(within(scopeRow(reclaim, "Parsed data stores")).getByText("No files")).toBeTruthy();
  });

  test("deleting all temporary files asks for the group's size and clears its three scopes", async () => {
    shell.handle("clear_working_files", () => "not a number");
    const reclaim = await openReclaim();
    await act(async () => {
      fireEvent.click(within(reclaim).getByRole("button", { name: "Delete All Temporary Files" }));
    });
    const question = screen.getByRole("dialog", { name: "Delete all temporary files?" });
    expect(within(question).getByText("This frees 3.0 KB.")).toBeTruthy();
    await act(async () => {
      fireEvent.click(within(question).getByRole("button", { name: "Delete All" }));
    });
    expect(shell.callsOf("clear_working_files")).toEqual([{ scopes: ["media-cache", "checkpoints", "scratch"] }]);
    // The answer named no amount, so none is shown.
    expect(within(reclaim).getByRole("status").textContent).toBe("The files were deleted.");
  });

  test.each<[string, string, string, boolean]>([
    ["the program's refusal", "Finish or cancel the running task before clearing working files.", "Finish or cancel the running task before clearing working files.", true],
    ["a deletion this version cannot do", "Command clear_working_files not found", "Deleting working files is not available in this version of Zarvo yet.", false],
  ])("while deleting the buttons wait, and %s appears in the status line", async (_, answer, status, reported) => {
    let refuse!: (reason: string) => void;
    shell.handle("clear_working_files", () => new Promise((_, reject) => (refuse = reject)));
    const reclaim = await openReclaim();
    await act(async () => {
      fireEvent.click(within(scopeRow(reclaim, "Extracted media cache")).getByRole("button", { name: "Delete" }));
    });
    const question = screen.getByRole("dialog", { name: "Delete these files?" });
    await act(async () => {
      fireEvent.click(within(question).getByRole("button", { name: "Delete" }));
    });
    expect((within(question).getByRole("button", { name: "Deleting..." }) as HTMLButtonElement).disabled).toBe(true);
    expect((within(reclaim).getByRole("button", { name: "Refresh" }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => refuse(answer));
    expect(within(reclaim).getByRole("status").textContent).toBe(status);
    expect((within(reclaim).getByRole("button", { name: "Refresh" }) as HTMLButtonElement).disabled).toBe(false);
    expect(screen.queryByRole("dialog", { name: "Delete these files?" })).toBeNull();
    expect(errorRecords().map((r) => r.context)).toEqual(reported ? ["clear_working_files"] : []);
  });

  test("Cancel deletes nothing, and Refresh reads the usage again", async () => {
    const reclaim = await openReclaim();
    await act(async () => {
      fireEvent.click(within(scopeRow(reclaim, "Temporary scratch files")).getByRole("button", { name: "Delete" }));
    });
    fireEvent.click(within(screen.getByRole("dialog", { name: "Delete these files?" })).getByRole("button", { name: "Cancel" }));
    expect(shell.callsOf("clear_working_files")).toEqual([]);
    const reads = shell.callsOf("get_working_files_usage").length;
    await act(async () => {
      fireEvent.click(within(reclaim).getByRole("button", { name: "Refresh" }));
    });
    expect(shell.callsOf("get_working_files_usage").length).toBe(reads + 1);
  });
});

test.each<[string, OpenCaseState, string]>([
  [
    "a saved case with nothing unsaved",
    { hasProfiles: true, savedAndUnchanged: "Lantern" },
    "“Lantern” is open and saved, and reads its own copy of its records. Nothing here is needed by it.",
  ],
  [
    "unsaved profiles",
    { hasProfiles: true, savedAndUnchanged: null },
    "The open workspace is reading these and has changes that are not saved. Deleting them means parsing its returns again. Save the case first to keep its records.",
  ],
])("the parsed records' line for %s", (_, openCase, line) => {
  function Harness() {
    return <ReclaimDiskSpace files={useWorkingFiles()} openCase={openCase} onClose={() => {}} />;
  }
  render(<Harness />);
  expect(screen.getByText(line)).toBeTruthy();
});
