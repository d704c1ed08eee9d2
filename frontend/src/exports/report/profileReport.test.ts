import { JSDOM } from "jsdom";
import { beforeEach, describe, expect, test } from "vitest";
import { blankWorkspace } from "../../model/caseFile";
import type { CaseFile, Profile } from "../../model/types";
import { installMockShell, type MockShell } from "../../shell/mock";
import { recordingReporter } from "../../test-fixtures/reporter";
import { profileOf } from "../../test-fixtures/profile";
import { caseExportPayload, caseReportFileName, exportEmailSmartAnalysis, exportProfilesDocument, profileFileName, renderProfilesHtml } from "./profileReport";
import { linkCell, textCell } from "./reportMarkup";

const caseOf = (profiles: Profile[], details: Partial<CaseFile["caseDetails"]> = {}): CaseFile => {
  const blank = blankWorkspace();
  return {
    ...blank,
    caseDetails: { ...blank.caseDetails, ...details },
    providers: [...new Set(profiles.map((p) => p.provider))].map((key) => ({
      key,
      displayName: key,
      icon: "",
      profiles: profiles.filter((p) => p.provider === key),
    })),
  };
};

/** The report opened in a page that runs its scripts. */
function openReport(html: string): Document {
  return new JSDOM(html, { runScripts: "dangerously", url: "file:///report.html" }).window.document;
}

describe("the report document", () => {
  test("a profile with no section shows its header and the two zero chips only", () => {
    const doc = openReport(renderProfilesHtml(caseOf([profileOf({ id: "7", provider: "kick", providerLabel: "Kick Account" })]), "light"));
    const card = doc.querySelector("article.profile-card")!;
    expect(card.id).toBe("kick-7");
    expect([...card.querySelectorAll(".summary-chip")].map((chip) => chip.textContent)).toEqual(["Devices: 0", "IP Activity: 0"]);
    expect(card.querySelectorAll("section").length).toBe(0);
    expect(card.querySelector(".eyebrow")!.textContent).toBe("Kick Account");
    expect(doc.querySelector(".provider-group-head span")!.textContent).toBe("Kick");
    expect(doc.querySelectorAll(".section-index-button").length).toBe(0);
  });

  test("contact values that only say nothing was found do not make a Contact section", () => {
    const quiet = profileOf({ id: "1", contact: { names: ["N/A", "(none)"], emails: ["not an address"], status: "Unknown" } });
    const named = profileOf({ id: "2", contact: { names: ["Sam Example"], emails: ["not an address", "sam@example.org"] } });
    const doc = openReport(renderProfilesHtml(caseOf([quiet, named]), "dark"));
    expect(doc.querySelector("#google-1 section")).toBeNull();
    const contact = doc.querySelector("#google-2--section-contact")!;
    expect([...contact.querySelectorAll("dt")].map((dt) => dt.textContent)).toEqual(["Names", "Emails"]);
    expect(contact.querySelector("dd:nth-of-type(1)")!.textContent).toBe("Sam Example");
    expect(contact.textContent).not.toContain("not an address");
  });

  test("a Snapchat contact: statuses beside each address, the creation IP under the date, the username history", () => {
    const snap = profileOf({
      id: "u1",
      provider: "snapchat",
      providerLabel: "SNAPCHAT ACCOUNT",
      raw: {
        snapchat_account: {
          user_id: "u1",
          username: "sam.s",
          created: "2020-01-02T03:04:05Z",
          created_ip: "198.51.100.7",
          emails: [
            { value: "sam@example.org", status: "verified" },
            { value: "N/A", status: "" },
          ],
          phones: [],
          ghost_mode: "None",
        },
        snapchat_username_history: [{ username: "old.sam", updated_at: "2021-05-06T07:08:09Z" }],
      },
    });
    const contact = openReport(renderProfilesHtml(caseOf([snap]), "light")).querySelector("#snapchat-u1--section-contact")!;
    const fields = Object.fromEntries([...contact.querySelectorAll("dt")].map((dt) => [dt.textContent, dt.nextElementSibling!.textContent]));
    expect(Object.keys(fields)).toEqual(["User ID", "Username", "Created", "Emails", "Username History"]);
    expect(fields.Created).toBe("January 2, 2020, 3:04:05 AM UTCIP: 198.51.100.7");
    expect(fields.Emails).toBe("sam@example.org (verified)");
    expect(fields["Username History"]).toMatch(/^old\.sam May 6, 2021/);
  });

  test("providers follow the fixed order, and sections their index order in the navigator", () => {
    const meta = profileOf({
      id: "m",
      provider: "meta",
      providerLabel: "META ACCOUNT",
      ipAddresses: [{ ip: "1.2.3.4", count: 1 }],
      locationRecords: [{ dateTime: "2024-01-01T00:00:00Z" }],
      contact: { names: ["M"] },
    });
    const apple = profileOf({ id: "a", provider: "apple", providerLabel: "" });
    const other = profileOf({ id: "o", provider: "zzz", providerLabel: "" });
    const doc = openReport(renderProfilesHtml(caseOf([other, meta, apple]), "light"));
    expect([...doc.querySelectorAll(".provider-group-head span:first-child")].map((s) => s.textContent)).toEqual(["APPLE", "META", "ZZZ"]);
    expect([...doc.querySelectorAll('[data-profile-id="meta-m"] .section-index-button')].map((b) => b.textContent)).toEqual(["Contact", "Locations", "IP Activity"]);
    expect([...doc.querySelectorAll("#meta-m section")].map((s) => s.getAttribute("data-section-key"))).toEqual(["contact", "locations", "ip-activity"]);
  });

  test("the IP data block keeps a closing script tag from ending it early", () => {
    const hostile = profileOf({ id: "h", ipAddresses: [{ ip: "1.2.3.4", sourceDetail: "</script><script>alert(1)</script>", dateTime: "2024-01-01T00:00:00Z", count: 1 }] });
    const html = renderProfilesHtml(caseOf([hostile], { timeZone: "America/New_York" }), "light");
    const block = html.slice(html.indexOf('id="profile-ip-export-data">'));
    expect(block.slice(0, block.indexOf("</script>"))).not.toContain("<");
    const data = JSON.parse(openReport(html).getElementById("profile-ip-export-data")!.textContent!);
    expect(data.headers).toEqual(["Date/Time (Eastern)", "Date/Time (UTC)", "IP", "Return Source", "Record Detail", "Profile ID (Name / Account #)"]);
    expect(data.rows).toHaveLength(1);
  });
});

describe("time values", () => {
  test.each([
    ["1 March 2024 at 14:05:00", "March 1, 2024, 2:05:00 PM UTC"],
    ["2024-03-01T14:05:00Z", "March 1, 2024, 2:05:00 PM UTC"],
    ["Fri, Mar 1, 2024 9:05 AM EST", "March 1, 2024, 2:05:00 PM UTC"],
    ["2024-03-01", "March 1, 2024 UTC"],
  ])("%s reads as a time, normalised to %s", (raw, normalised) => {
    const span = new JSDOM(textCell(raw)).window.document.querySelector("span.time-value-export")!;
    expect(span.getAttribute("data-time-raw")).toBe(raw);
    expect(span.getAttribute("data-time-normalized")).toBe(normalised);
  });

  test.each([["Logged in 2024-03-01 from home"], ["<b>2024</b>"], ["March"], ["build 2024-03-01-rc"]])("%s stays a text, escaped", (raw) => {
    expect(textCell(raw)).not.toContain("time-value-export");
    expect(textCell(raw)).not.toContain("<b>");
  });

  test("an empty text shows a dash", () => expect(textCell("  ")).toBe("-"));

  test("a zone-less time shown in Eastern, and the raw text once Raw Source is pressed with the zone select disabled", () => {
    const profile = profileOf({ id: "1", ipAddresses: [{ ip: "1.2.3.4", dateTime: "1 March 2024 at 14:05:00", count: 1 }] });
    const doc = openReport(renderProfilesHtml(caseOf([profile], { timeZone: "America/New_York" }), "light"));
    const time = () => doc.querySelector("#google-1--section-ip-activity .time-value-export")!;
    expect(time().textContent).toBe("March 1, 2024, 9:05:00 AM EST");
    expect((doc.getElementById("report-timezone") as HTMLSelectElement).value).toBe("America/New_York");
    (doc.querySelector('[data-time-display="raw"]') as HTMLButtonElement).click();
    expect(time().textContent).toBe("1 March 2024 at 14:05:00");
    expect(time().getAttribute("title")).toBe("March 1, 2024, 2:05:00 PM UTC");
    expect((doc.getElementById("report-timezone") as HTMLSelectElement).disabled).toBe(true);
    expect(doc.body.getAttribute("data-time-mode")).toBe("raw");
  });

  test("a case zone the select does not offer opens as UTC", () => {
    const doc = openReport(renderProfilesHtml(caseOf([profileOf({ id: "1" })], { timeZone: "Asia/Tokyo" }), "light"));
    expect((doc.getElementById("report-timezone") as HTMLSelectElement).value).toBe("UTC");
  });
});

describe("links from a return", () => {
  test.each([
    ["https://example.org/a?b=1", true],
    ["HTTP://example.org", true],
    ["javascript:alert(1)", false],
    [" data:text/html,<script>alert(1)</script>", false],
    ["file:///etc/passwd", false],
    ["example.org", false],
  ])("%s becomes a link: %s", (address, linked) => {
    const cell = new JSDOM(linkCell(address).html).window.document.body;
    expect(cell.querySelector("a") !== null).toBe(linked);
    expect(cell.textContent).toBe(address.trim());
  });

  test("an X like's address from the return is text unless it is a web address", () => {
    const profile = profileOf({
      id: "x1",
      provider: "x",
      raw: {
        x_likes: [
          { tweet_id: "1", expanded_url: "javascript:alert(1)" },
          { tweet_id: "2", expanded_url: "https://x.example/2" },
        ],
        x_following: [{ account_id: "123", user_link: "data:text/html,hi" }],
      },
    });
    const doc = openReport(renderProfilesHtml(caseOf([profile]), "light"));
    const links = [...doc.querySelectorAll("#x-x1--section-x-activity a")].map((a) => a.getAttribute("href"));
    expect(links).toEqual(["https://x.com/i/user/123", "https://x.example/2"]);
    expect(doc.querySelector("#x-x1--section-x-activity")!.textContent).toContain("javascript:alert(1)");
  });
});

describe("file names", () => {
  test.each([
    [{ displayName: "Case: Sam.", id: "42" }, "Case Sam (42).html"],
    [{ displayName: "", primaryIdentifier: "a/b\\c", id: "7" }, "a b c (7).html"],
    [{ displayName: "...", id: "??" }, "Unknown (Unknown).html"],
  ])("one profile %o is saved as %s", (fields, name) => {
    expect(profileFileName(profileOf(fields), "html")).toBe(name);
  });

  test.each([
    [{ caseNumber: "2024/CR 19", caseName: "x" }, "zarvodesk-2024-cr-19-profiles.html"],
    [{ caseNumber: " ", caseName: "Óscar's case" }, "zarvodesk-scar-s-case-profiles.html"],
    [{ caseNumber: "", caseName: "***" }, "zarvodesk-dashboard-profiles.html"],
  ])("several profiles of case %o are saved as %s", (details, name) => {
    expect(caseReportFileName(caseOf([], details))).toBe(name);
  });
});

describe("PDF and Word through the back end", () => {
  let shell: MockShell;
  const { runner, reports } = recordingReporter();
  beforeEach(() => {
    shell = installMockShell();
    reports.length = 0;
    shell.handleShell("dialog_save", () => "/out/report.pdf");
  });

  test("the payload carries the case details, providers of zoned export forms and the format", () => {
    const payload = caseExportPayload(caseOf([profileOf({ id: "1", firstSeen: "2024-01-01T12:00:00Z" })], { timeZone: "America/Chicago" }), "word");
    expect(Object.keys(payload).sort()).toEqual(["caseDetails", "exportFormat", "providers"]);
    expect(payload.exportFormat).toBe("word");
    const [provider] = payload.providers as { profiles: Record<string, unknown>[] }[];
    expect(provider.profiles[0]).toMatchObject({ exportTimeZoneLabel: "Central", firstSeen: "January 1, 2024, 6:00:00 AM CST" });
    expect(provider.profiles[0]).toHaveProperty("exportSections");
  });

  test.each([
    ['{"ok": true, "output": "/out/written.pdf"}', "success Profile PDF report exported successfully. /out/written.pdf"],
    ['{"ok": false, "error": "disk full"}', "failure disk full"],
    ['{"ok": false}', "failure Unknown error"],
    ["Written by hand", "success Written by hand /out/report.pdf"],
    ["", "success Profile PDF report exported successfully. /out/report.pdf"],
  ])("a reply of %j ends as %s", async (reply, ending) => {
    shell.handle("export_case_profiles", () => reply);
    await exportProfilesDocument(caseOf([profileOf({ id: "1", displayName: "Sam" })]), "pdf", runner);
    expect(reports.at(-1)).toBe(ending);
    expect(shell.shellCalls.find((call) => call.operation === "dialog_save")?.args).toMatchObject({ defaultPath: "Sam (1).pdf" });
  });

  test("several profiles are a ZIP, cancellable; a cancelled export ends quietly", async () => {
    shell.handle("export_case_profiles", () => {
      throw "Operation canceled";
    });
    shell.handleShell("dialog_save", () => "/out/reports.zip");
    await exportProfilesDocument(caseOf([profileOf({ id: "1" }), profileOf({ id: "2" })]), "word", runner);
    expect(shell.shellCalls.find((call) => call.operation === "dialog_save")?.args).toMatchObject({
      defaultPath: "zarvodesk-all-profiles-word.zip",
      filters: [{ name: "ZIP archive", extensions: ["zip"] }],
    });
    expect(reports).toEqual(["start Exporting Profiles / Generating Word reports and packaging ZIP...", "finish"]);
  });

  test("no profile fails before any dialog", async () => {
    await exportProfilesDocument(caseOf([]), "pdf", runner);
    expect(reports).toEqual(["failure No profiles available to export."]);
    expect(shell.shellCalls).toEqual([]);
  });

  test("the Smart Analysis report adds the case zone and reads the reply", async () => {
    shell.handleShell("dialog_save", () => "/out/a.docx");
    shell.handle("export_email_smart_analysis", () => '{"ok": false, "error": "bad analysis"}');
    const analysis = { records: 3 };
    expect(await exportEmailSmartAnalysis(analysis, "America/Denver")).toEqual({ title: "Export Failed", message: "bad analysis", isError: true });
    expect(JSON.parse(String(shell.callsOf("export_email_smart_analysis")[0].analysisJson))).toEqual({ records: 3, timeZone: "America/Denver" });
    shell.handle("export_email_smart_analysis", () => '{"ok": true}');
    expect(await exportEmailSmartAnalysis(analysis, "")).toEqual({ title: "Export Complete", message: "Smart Analysis report exported.", path: "/out/a.docx", isError: false });
    expect(JSON.parse(String(shell.callsOf("export_email_smart_analysis")[1].analysisJson)).timeZone).toBe("UTC");
  });
});
