import { describe, expect, test } from "vitest";
import { boxId, flowDiagram, keptInside, labelId, laneGraphic, PICTURE_SHAPES, type DiagramItem, type DiagramParty } from "./flowPictures";

const { width, height } = PICTURE_SHAPES["16:9"];
const parse = (svg: string) => new DOMParser().parseFromString(svg, "image/svg+xml");
const texts = (svg: string) => [...parse(svg).querySelectorAll("text")].map((t) => t.textContent);

const party = (number: string, name = "", target = true, color = "#1d4ed8"): DiagramParty => ({ number, name, color, target });
const overlaps = (a: DiagramItem, b: DiagramItem) => Math.abs(a.x - b.x) < (a.width + b.width) / 2 && Math.abs(a.y - b.y) < (a.height + b.height) / 2;

describe("the pictures' texts", () => {
  const odd = `<Bob & "Co">`;
  test.each([
    [
      "lane graphic",
      laneGraphic({
        title: "Communication Summary",
        subtitle: "A & B",
        width,
        height,
        lanes: [{ targetKey: "a", target: party("15550000001", odd), associate: party("15550000002", "</svg>"), out: "1 call (0:30)", back: "2 SMS" }],
      }),
    ],
    [
      "flow diagram",
      flowDiagram({
        title: "Communication Summary",
        subtitle: "<the start> to <the end>",
        width,
        height,
        parties: [party("15550000001", odd, true, '#fff"/><x'), party("15550000002", "</svg>", false)],
        flows: [{ from: "15550000001", to: "15550000002", text: "1 call & more" }],
        notes: ["* <note>"],
      }).svg,
    ],
  ])("a name with markup characters stays text in the %s", (_kind, svg) => {
    const doc = parse(svg);
    expect(doc.querySelector("parsererror")).toBeNull();
    expect(texts(svg)).toEqual(expect.arrayContaining([odd, "</svg>"]));
  });
});

describe("the flow diagram", () => {
  const A = "15550000001";
  const B = "15550000002";
  const C = "15550000003";

  test("two parties stand left and right of the centre; more go round an ellipse from the top, clockwise", () => {
    const two = flowDiagram({ title: "t", subtitle: "", width, height, parties: [party(A), party(B)], flows: [], notes: [] });
    expect(two.items.map((i) => [i.id, i.x])).toEqual([
      [boxId(A), 240],
      [boxId(B), 1680],
    ]);
    expect(texts(two.svg)).toContain("No calls or messages between these parties in this period.");
    const three = flowDiagram({ title: "t", subtitle: "", width, height, parties: [party(A), party(B), party(C)], flows: [], notes: [] });
    const [top, right, left] = three.items;
    expect(top.x).toBeCloseTo(width / 2);
    expect(top.y).toBeLessThan(right.y);
    expect(right.x).toBeGreaterThan(width / 2);
    expect(left.x).toBeLessThan(width / 2);
  });

  test("labels of both directions between each pair overlap no box and no other label, and stay below the title", () => {
    const parties = [party(A, "Ann"), party(B, "Bob"), party(C, "Cy", false)];
    const flows = [
      { from: A, to: B, text: "12 calls* (1:02:03), 3 attempts, 40 SMS" },
      { from: B, to: A, text: "9 calls (0:45), 2 MMS" },
      { from: A, to: C, text: "1 SMS" },
      { from: C, to: A, text: "4 calls (3:00)" },
      { from: B, to: C, text: "2 calls (0:10)" },
    ];
    for (const shape of Object.values(PICTURE_SHAPES)) {
      const { items } = flowDiagram({ title: "t", subtitle: "", width: shape.width, height: shape.height, parties, flows, notes: ["a note"] });
      const labels = items.filter((i) => i.id.startsWith("label:"));
      expect(labels.map((l) => l.id)).toEqual(flows.map(labelId));
      for (const label of labels) {
        expect(label.y - label.height / 2).toBeGreaterThanOrEqual(130);
        for (const other of items) if (other !== label) expect(overlaps(label, other), `${label.id} on ${other.id}`).toBe(false);
      }
    }
  });

  test("a moved box or label stays where it was put, kept inside the picture", () => {
    const base = { title: "t", subtitle: "", width, height, parties: [party(A), party(B)], flows: [{ from: A, to: B, text: "1 SMS" }], notes: [] };
    const box = flowDiagram(base).items[0];
    const into = keptInside(box, { x: -500, y: 10 }, width, height);
    expect(into).toEqual({ x: 20 + box.width / 2, y: 140 + box.height / 2 });
    const moved = flowDiagram({
      ...base,
      moved: new Map([
        [boxId(A), into],
        [labelId(base.flows[0]), { x: 900, y: 900 }],
      ]),
    });
    expect(moved.items.find((i) => i.id === boxId(A))).toMatchObject(into);
    expect(moved.items.find((i) => i.id === labelId(base.flows[0]))).toMatchObject({ x: 900, y: 900 });
  });
});
