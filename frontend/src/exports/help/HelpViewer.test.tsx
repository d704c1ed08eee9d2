import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, test, vi } from "vitest";
import { notInThisVersion } from "../../util/notBuilt";
import { HELP_MANUAL } from "./helpManual";
import { boldParts, HelpIndex, type HelpManual, type HelpTopic } from "./helpModel";
import HelpViewer, { Block } from "./HelpViewer";

const t = (id: string, title: string, keywords: string[], text: string): HelpTopic => ({
  id,
  title,
  summary: `About ${id}`,
  keywords,
  related: [],
  blocks: [{ kind: "p", text }],
});

// Two words, "map" and "export": placed in titles, keywords or only the text.
const FIXTURE: HelpManual = [
  {
    id: "one",
    title: "One",
    summary: "",
    topics: [t("text-only", "Plain", [], "The **map** can export."), t("one-in-title", "Map basics", [], "Then export it."), t("neither", "Other", [], "Nothing here.")],
  },
  {
    id: "two",
    title: "Two",
    summary: "",
    topics: [
      t("both-in-keywords", "Pictures", ["map", "export"], "Words."),
      t("one-in-keywords", "Saving", ["export"], "A map too."),
      t("both-in-title", "Export a map", [], "Done."),
    ],
  },
];

describe("the manual's lookups", () => {
  const index = new HelpIndex(FIXTURE);

  test("two words: both in title or keywords first, then one, then text only, ties in manual order", () => {
    expect(index.search("Map  EXPORT").map((topic) => topic.id)).toEqual(["both-in-keywords", "both-in-title", "one-in-title", "one-in-keywords", "text-only"]);
  });

  test("the bold markers are not part of the searched text, and blank text lists every topic", () => {
    expect(index.search("**map**")).toEqual([]);
    expect(index.search("   ")).toHaveLength(6);
  });

  test("the pager runs across sections, and ends at both ends", () => {
    expect(index.previous("both-in-keywords")?.id).toBe("neither");
    expect(index.next("neither")?.id).toBe("both-in-keywords");
    expect(index.previous("text-only")).toBeUndefined();
    expect(index.next("both-in-title")).toBeUndefined();
  });

  test.each([
    ["one-in-title", { type: "topic", topicId: "one-in-title" }],
    ["two", { type: "section", sectionId: "two" }],
    ["no-such-topic", { type: "home" }],
    [undefined, { type: "home" }],
  ])("%s opens %o", (id, page) => expect(index.resolve(id)).toEqual(page));

  test.each([
    [
      "a **b** c",
      [
        ["a ", false],
        ["b", true],
        [" c", false],
      ],
    ],
    [
      "**x****y**",
      [
        ["x", true],
        ["y", true],
      ],
    ],
    ["an **open mark", [["an **open mark", false]]],
  ])("%s splits into its bold parts", (text, parts) => {
    expect(boldParts(text).map((part) => [part.text, part.bold])).toEqual(parts);
  });
});

describe("the manual itself", () => {
  const index = new HelpIndex(HELP_MANUAL);
  const ids = index.flat.map((topic) => topic.id);

  test("13 sections and 78 topics, every id once", () => {
    expect(HELP_MANUAL.map((section) => section.id)).toEqual([
      "getting-started",
      "projects",
      "dashboard",
      "profiles",
      "communications",
      "media",
      "bookmarks",
      "searching",
      "ip-locations",
      "cellular",
      "tools",
      "exporting",
      "settings",
    ]);
    expect(ids).toHaveLength(78);
    expect(new Set([...ids, ...HELP_MANUAL.map((section) => section.id)]).size).toBe(78 + 13);
  });

  test("every topic has its summary, keywords and blocks, and names only existing topics as related", () => {
    for (const section of HELP_MANUAL) {
      expect(section.summary, section.id).not.toBe("");
      for (const topic of section.topics) {
        expect(topic.summary.trim(), topic.id).not.toBe("");
        expect(topic.keywords.length, topic.id).toBeGreaterThan(0);
        expect(topic.blocks.length, topic.id).toBeGreaterThan(0);
        for (const id of topic.related) expect(index.topic(id), `${topic.id} → ${id}`).toBeDefined();
        for (const block of topic.blocks) if (block.kind === "table") for (const row of block.rows) expect(row.length, topic.id).toBe(block.head.length);
      }
    }
  });

  // A topic that says its screen is missing, in the words a missing screen shows or in passing.
  const NOT_BUILT = notInThisVersion("").trim();
  const saysMissing = (topic: HelpTopic) => {
    const text = JSON.stringify(topic.blocks);
    return text.includes(NOT_BUILT) || text.includes("not in this version");
  };
  const screens = import.meta.glob<string>("../../**/*.tsx", { query: "?raw", import: "default", eager: true });

  // Built screens, each with a control its topic tells the reader to use: the topic carries no
  // not-yet line, and the control is both named in the topic and drawn by the screen.
  test.each([
    ["projects-save", "app/workspace/CaseSaveFlow.tsx", "Progress Saved"],
    ["projects-open", "app/workspace/CaseListPanel.tsx", "Show in Folder"],
    ["projects-moved", "app/workspace/SourceRelocationFlow.tsx", "Go On Without Them"],
    ["dash-panels", "app/workspace/DashboardPanels.tsx", "Parser Warnings"],
    ["dash-network", "app/workspace/DashboardPanels.tsx", "Visualize Network"],
    ["profile-reparse", "app/sidebar/CaseSidebar.tsx", "Reparse…"],
    ["comms-filter", "messages/MessageReader.tsx", "Hide content missing"],
    ["comms-context", "messages/ContextDialog.tsx", "Show in List"],
    ["contact-finds", "analysis/SmartAnalysis.tsx", "Run Smart Analysis"],
    ["media-gallery", "media/MediaGallery.tsx", "Search media"],
    ["media-viewer", "media/MediaGallery.tsx", "Open in thread"],
    ["bm-bookmarked-only", "app/sidebar/CaseSidebar.tsx", "Bookmarked Artifacts"],
    ["search-review", "search/HitList.tsx", "Mark for review"],
    ["locations-across-profiles", "locations/LocationsAcrossProfiles.tsx", "Co-located"],
    ["map-places", "maps/PlaceEditor.tsx", "Add Place"],
    ["google-geofence", "maps/geofence/GeofenceWindow.tsx", "Accuracy circles (one device)"],
    ["cell-table", "cellular/table/CellularTable.tsx", "Map All in Table"],
    ["cell-export", "cellular/table/RecordExportDialog.tsx", "Select Rows for Export"],
    ["cell-callouts", "cellular/map/callouts/SiteCallout.tsx", "Callout Explanation…"],
    ["cell-saved-maps", "cellular/review/PeerReviewDialog.tsx", "Prep for Peer Review"],
    ["cell-names-analytics", "cellular/analytics/ContactFrequencyDialog.tsx", "Create Graphic"],
    ["cell-names-analytics", "cellular/table/CellularTable.tsx", "Summarize Mapped"],
    ["cell-time-slider", "maps/timeSlider/PlaybackBar.tsx", "Skip quiet stretches"],
    ["cell-tower-lists", "cellular/review/CellSiteReview.tsx", "Use Records for All"],
    ["settings-support-log", "app/support/SupportLogDialog.tsx", "Hide file and"],
  ])("%s describes its built screen %s", (id, file, control) => {
    const topic = index.topic(id)!;
    expect(saysMissing(topic), id).toBe(false);
    expect(JSON.stringify(topic.blocks), id).toContain(control);
    expect(screens[`../../${file}`], file).toContain(control);
  });

  test("no topic says its screen is missing", () => {
    expect(index.flat.filter(saysMissing).map((topic) => topic.id)).toEqual([]);
  });

  test("the topics other screens open exist", () => {
    for (const id of ["export-media-hashes", "tool-apple-download", "hash-media", "bm-categories", "bm-shortcuts"]) expect(ids).toContain(id);
  });
});

describe("the help window", () => {
  test("an unknown id opens home; a search with no result says so and empties the contents", () => {
    render(<HelpViewer initialTopicId="no-such-topic" onClose={() => {}} />);
    screen.getByRole("heading", { name: "Zarvo Help" });
    const search = screen.getByRole("searchbox", { name: "Search help" });
    expect(document.activeElement).toBe(search);
    fireEvent.change(search, { target: { value: "  qqqzzz " } });
    screen.getByText("No topic mentions “qqqzzz”. Try a shorter word, or browse the topics on the left.");
    const contents = screen.getByRole("navigation", { name: "Help contents" });
    expect(
      within(contents)
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["All topics"]);
    fireEvent.change(search, { target: { value: "" } });
    screen.getByRole("heading", { name: "Zarvo Help" });
  });

  test("a section's first topic pages back to the previous section's last, and the breadcrumb leads to its section", () => {
    render(<HelpViewer initialTopicId="projects-save" onClose={() => {}} />);
    screen.getByRole("heading", { name: "Saving a case" });
    const pager = screen.getByRole("navigation", { name: "Previous and next topics" });
    fireEvent.click(within(pager).getByRole("button", { name: /Previous/ }));
    screen.getByRole("heading", { name: "Case details" });
    expect(within(screen.getByRole("navigation", { name: "Help contents" })).getByRole("button", { name: "Collapse Getting Started" })).toBeTruthy();
    fireEvent.click(within(screen.getByRole("navigation", { name: "Breadcrumb" })).getByRole("button", { name: "Getting Started" }));
    screen.getByRole("heading", { name: "In this topic" });
  });

  test("searching lists results with their count and keeps only result sections, expanded and locked", () => {
    render(<HelpViewer onClose={() => {}} />);
    fireEvent.change(screen.getByRole("searchbox", { name: "Search help" }), { target: { value: "vics" } });
    screen.getByText(/^\d+ topics? mentions? “vics”\.$/);
    const contents = screen.getByRole("navigation", { name: "Help contents" });
    const toggles = within(contents).getAllByRole("button", { name: /^Collapse / });
    expect(toggles.every((toggle) => (toggle as HTMLButtonElement).disabled)).toBe(true);
    expect(within(contents).getByRole("button", { name: /^Media \(\d+\)$/ })).toBeTruthy();
  });

  test("Escape closes the help only", () => {
    const onClose = vi.fn();
    const other = vi.fn();
    window.addEventListener("keydown", other);
    render(<HelpViewer onClose={onClose} />);
    fireEvent.keyDown(window, { key: "Escape" });
    window.removeEventListener("keydown", other);
    expect(onClose).toHaveBeenCalledOnce();
    expect(other).not.toHaveBeenCalled();
  });

  test("bold marks become elements in table cells, while table heads show them as typed", () => {
    const { container } = render(<Block block={{ kind: "table", head: ["**Head**"], rows: [["<b>x</b> and **Save Case**"]] }} />);
    expect(container.querySelector("th")!.textContent).toBe("**Head**");
    expect(container.querySelector("th strong")).toBeNull();
    expect(container.querySelector("td strong")!.textContent).toBe("Save Case");
    expect(container.querySelector("td b")).toBeNull();
    expect(container.querySelector("td")!.textContent).toBe("<b>x</b> and Save Case");
  });
});
