import { describe, expect, test } from "vitest";
import type { ProfileRef } from "../model/types";
import { closestSentence, detailsPlace, identifierCopyText, layoutNetwork, networkGraph, summaryHtml, summaryText, wheelZoom } from "./connectionNetwork";
import { slideSize } from "./networkCopy";
import type { ListedConnection } from "./sharedIps";

const ref = (id: string, displayName = `Person ${id}`, provider = "meta", providerLabel = "FACEBOOK"): ProfileRef => ({
  provider,
  providerLabel,
  profileId: id,
  profileIdLabel: "ID",
  displayName,
});

const phone = (value: string, refs: ProfileRef[]): ListedConnection => ({ id: `phone:${value}`, type: "phone", label: "Shared Phone", value, profileRefs: refs });

const t0 = Date.UTC(2024, 2, 4, 5, 6, 7) / 1000;

function ipConnection(gap: number, closest = true): ListedConnection {
  const a = ref("1", "Hana");
  const b = ref("2", "Ivan", "google", "GOOGLE");
  return {
    id: "ip:24.0.0.9",
    type: "ip",
    label: "Shared IP",
    value: "24.0.0.9",
    profileRefs: [a, b],
    ip: {
      uses: {
        "meta:1": {
          count: 3,
          first: t0,
          last: t0 + 86_400,
          listed: [
            { time: t0, source: "Login" },
            { time: null, source: "Registration" },
          ],
        },
        "google:2": { count: 1, first: t0 + gap, last: t0 + gap, listed: [{ time: t0 + gap, source: "" }] },
      },
      closestGapSeconds: gap,
      closest: closest ? { firstKey: "meta:1", firstTime: t0, secondKey: "google:2", secondTime: t0 + gap } : null,
      operator: "Example Wireless",
      operatorKind: "Cellular",
    },
  };
}

describe("the graph", () => {
  test("two identifiers linking the same two profiles give two pills, two boxes and four lines, by degree then id", () => {
    const a = ref("1");
    const b = ref("2", "", "google", "GOOGLE");
    const graph = networkGraph([phone("5550100199", [a, b]), { ...phone("x@example.com", [a, b]), id: "email:x@example.com", type: "email", label: "Shared Email" }]);
    expect(graph.nodes.map((n) => [n.id, n.label, n.degree])).toEqual([
      ["identifier:email:x@example.com", "x@example.com (2)", 2],
      ["identifier:phone:5550100199", "5550100199 (2)", 2],
      ["profile:google:2", "ID 2", 2],
      ["profile:meta:1", "Person 1", 2],
    ]);
    expect(graph.edges.map((e) => e.id)).toEqual([
      "identifier:phone:5550100199__profile:meta:1",
      "identifier:phone:5550100199__profile:google:2",
      "identifier:email:x@example.com__profile:meta:1",
      "identifier:email:x@example.com__profile:google:2",
    ]);
    // Providers sorted, colours taken in turn.
    expect([...graph.colours]).toEqual([
      ["google", "#3b82f6"],
      ["meta", "#ec4899"],
    ]);
  });

  test("the eleventh provider takes the first colour again", () => {
    const refs = Array.from({ length: 11 }, (_, n) => ref(String(n), "", `p${String(n).padStart(2, "0")}`));
    expect(networkGraph([phone("1", refs)]).colours.get("p10")).toBe("#3b82f6");
  });
});

describe("the layout", () => {
  test("one identifier with seven profiles is two columns: 1, 3, 5, 7 on the left and 2, 4, 6 on the right", () => {
    const W = 1000;
    const H = 600;
    const refs = Array.from({ length: 7 }, (_, n) => ref(String(n + 1)));
    const layout = layoutNetwork(networkGraph([phone("5550100199", refs)]), W, H);
    expect(layout.get("identifier:phone:5550100199")).toEqual({ x: 500, y: Math.round(0.36 * H) });
    const column = (ids: number[]) => ids.map((id) => layout.get(`profile:meta:${id}`)!);
    const left = column([1, 3, 5, 7]);
    const right = column([2, 4, 6]);
    expect(left.every((p) => p.x === Math.max(130, 0.16 * W))).toBe(true);
    expect(right.every((p) => p.x === Math.min(W - 130, 0.84 * W))).toBe(true);
    // Spacing 64, each column centred on the identifier's height.
    expect(left.map((p) => p.y)).toEqual([216 - 96, 216 - 32, 216 + 32, 216 + 96]);
    expect(right.map((p) => p.y)).toEqual([216 - 64, 216, 216 + 64]);
  });

  test("a column too tall for the canvas is squeezed and kept 30 px from the edges", () => {
    const H = 400;
    const refs = Array.from({ length: 30 }, (_, n) => ref(String(n + 1)));
    const layout = layoutNetwork(networkGraph([phone("1", refs)]), 800, H);
    const ys = refs.filter((_, n) => n % 2 === 0).map((r) => layout.get(`profile:meta:${r.profileId}`)!.y);
    const s = (H - 60) / 15;
    expect(ys[0]).toBeCloseTo(30 + s / 2);
    expect(ys[14]).toBeCloseTo(H - 30 - s / 2);
  });

  test("the force layout is the same for the same input and fits inside the canvas", () => {
    const refs = Array.from({ length: 12 }, (_, n) => ref(String(n), `Account number ${n}`, n % 3 ? "meta" : "google"));
    const connections = Array.from({ length: 8 }, (_, n) => phone(`55501000${n}`, [refs[n], refs[(n + 3) % 12], refs[(n * 5) % 12]]));
    const W = 900;
    const H = 600;
    const first = layoutNetwork(networkGraph(connections), W, H);
    const again = layoutNetwork(networkGraph(connections), W, H);
    expect([...again]).toEqual([...first]);
    const points = [...first.values()];
    expect(points.every((p) => Number.isFinite(p.x) && Number.isFinite(p.y))).toBe(true);
    const xs = points.map((p) => p.x);
    const ys = points.map((p) => p.y);
    // Centred, within the room the fit leaves for boxes and pills.
    expect(Math.min(...xs)).toBeGreaterThanOrEqual(130 - 1e-6);
    expect(Math.max(...xs)).toBeLessThanOrEqual(W - 130 + 1e-6);
    expect(Math.min(...ys)).toBeGreaterThanOrEqual(50 - 1e-6);
    expect(Math.max(...ys)).toBeLessThanOrEqual(H - 50 + 1e-6);
    expect((Math.min(...xs) + Math.max(...xs)) / 2).toBeCloseTo(W / 2);
  });
});

test.each([
  [1, -100000, 4],
  [1, 100000, 0.25],
  [3.9, -200, 4],
  [1, 0, 1],
])("a zoom of %d turned by %d becomes %d", (zoom, delta, next) => expect(wheelZoom(zoom, delta)).toBeCloseTo(next));

describe("the details box", () => {
  const W = 1000;
  const H = 600;
  test.each([
    ["below a node high up", { x: 500, y: 100, rows: 2 }, { left: 330, top: 130 }],
    ["above a node low down", { x: 500, y: 560, rows: 2 }, { left: 330, top: 560 - 30 - 339 }],
    ["beside a node when neither fits, on the right", { x: 300, y: 300, rows: 5 }, { left: 300 + 60 + 14, top: 300 - 525 / 2 }],
    ["beside a node on the left near the right edge", { x: 900, y: 300, rows: 5 }, { left: 900 - 74 - 340, top: 300 - 525 / 2 }],
    ["kept 8 px inside at the left", { x: 20, y: 100, rows: 1 }, { left: 8, top: 130 }],
  ])("%s", (_, node, place) => {
    expect(detailsPlace({ ...node, halfWidth: 60, kind: "identifier" }, 1, W, H)).toMatchObject(place);
  });
});

describe("the copied texts", () => {
  test("uses under a second apart read 'both used it at'; further apart name both times", () => {
    expect(closestSentence(ipConnection(0.4))).toBe("Hana and Ivan both used it at 2024-03-04 05:06:07 UTC.");
    expect(closestSentence(ipConnection(300))).toBe(
      "The closest uses by two different accounts were 5 minutes apart: Hana at 2024-03-04 05:06:07 UTC and Ivan at 2024-03-04 05:11:07 UTC.",
    );
    expect(closestSentence(ipConnection(7200, false))).toBe("The closest uses by two different accounts were 2 hours apart.");
  });

  test("an address copies its operator, the accounts, the caution and every listed use", () => {
    expect(identifierCopyText(ipConnection(0.4)).split("\n")).toEqual([
      "Shared IP: 24.0.0.9",
      "Network operator: Example Wireless (Cellular)",
      "",
      "Seen in 2 accounts: Hana (FACEBOOK, 3 uses) and Ivan (GOOGLE, 1 use). Hana and Ivan both used it at 2024-03-04 05:06:07 UTC.",
      "Note: Mobile carrier address: shared by many subscribers. Weigh it by how close the uses are.",
      "",
      "Hana - FACEBOOK - 3 uses",
      "  2024-03-04 05:06:07 UTC  Login",
      "  Undated  Registration",
      "  (first 2 of 3 listed)",
      "",
      "Ivan - GOOGLE - 1 use",
      "  2024-03-04 05:06:07 UTC",
    ]);
  });

  test("the summary lists notes, each connection and the accounts by number of connectors", () => {
    const a = ref("1", "Hana");
    const c = ref("3", "Jo");
    const connections = [ipConnection(300), phone("5550100199", [a, c])];
    const text = summaryText("Shared Evidence Network", connections, new Date(Date.UTC(2025, 0, 2, 3, 4, 5)));
    expect(text.split("\n")).toEqual([
      "Shared Evidence Network",
      "2 shared identifiers link 3 accounts across 2 providers.",
      "Generated 2025-01-02 03:04:05 UTC.",
      "",
      "Notes",
      "  ! Shared IP 24.0.0.9 (Example Wireless): Mobile carrier address: shared by many subscribers. Weigh it by how close the uses are.",
      "",
      "Shared IP: 24.0.0.9",
      "  - Links 2 accounts: Hana (FACEBOOK) and Ivan (GOOGLE).",
      "  - Network operator: Example Wireless (Cellular).",
      "  - The closest uses by two different accounts were 5 minutes apart: Hana at 2024-03-04 05:06:07 UTC and Ivan at 2024-03-04 05:11:07 UTC.",
      "  - Hana (FACEBOOK): 3 uses, Mar 4, 2024 – Mar 5, 2024 UTC.",
      "  - Ivan (GOOGLE): 1 use, Mar 4, 2024 UTC.",
      "",
      "Shared Phone: 5550100199",
      "  - Links 2 accounts: Hana (FACEBOOK) and Jo (FACEBOOK).",
      "",
      "Accounts",
      "  - Hana (FACEBOOK): 2 connectors (IP 24.0.0.9; Phone 5550100199)",
      "  - Ivan (GOOGLE): 1 connector (IP 24.0.0.9)",
      "  - Jo (FACEBOOK): 1 connector (Phone 5550100199)",
    ]);
    expect(summaryText("One", [phone("1", [a, c])])).toContain("1 shared identifier links 2 accounts across 1 provider.");
  });

  test("the HTML summary escapes every value and styles every element", () => {
    const html = summaryHtml('Net <b>&"', [phone('<img src=x onerror="y">', [ref("1", 'A & "B"'), ref("2", "<C>")])]);
    expect(html).not.toMatch(/<img|<b>|<C>/);
    expect(html).toContain("Net &lt;b&gt;&amp;&quot;");
    expect(html).toContain("&lt;img src=x onerror=&quot;y&quot;&gt;");
    expect(html).toContain("A &amp; &quot;B&quot; (FACEBOOK) and &lt;C&gt; (FACEBOOK)");
    const tags = [...html.matchAll(/<([a-z0-9]+)(\s[^>]*)?>/g)];
    expect(tags.length).toBeGreaterThan(5);
    for (const [, , attributes] of tags) expect(attributes).toMatch(/^ style="font-family:Aptos,Calibri,sans-serif[^"]*"$/);
  });
});

test.each([
  ["a wide picture on a 16:9 slide grows in height", 2000, 600, 16 / 9, { width: 2000, height: 1125 }],
  ["a tall picture on a 16:9 slide grows in width", 900, 900, 16 / 9, { width: 1600, height: 900 }],
  ["a picture of the slide's shape stays as it is", 1200, 900, 4 / 3, { width: 1200, height: 900 }],
  ["a wide picture on a 4:3 slide", 1600, 600, 4 / 3, { width: 1600, height: 1200 }],
])("%s", (_, w, h, r, size) => expect(slideSize(w, h, r)).toEqual(size));
