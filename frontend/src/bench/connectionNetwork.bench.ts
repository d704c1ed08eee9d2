// The connection network's layout of 75 shared identifiers linking 300
// profiles (the most the dashboard draws) against d3-force's many-body layout
// of the same graph, both run for 400 iterations on a 1200 x 760 canvas.
// Ours computes every pair each iteration; d3-force approximates the far
// ones (Barnes-Hut). vitest prints the ratio.

import { forceCenter, forceLink, forceManyBody, forceSimulation, type SimulationLinkDatum, type SimulationNodeDatum } from "d3-force";
import { bench, describe } from "vitest";
import { layoutNetwork, networkGraph } from "../connections/connectionNetwork";
import type { ListedConnection } from "../connections/sharedIps";

const W = 1200;
const H = 760;
const PROFILES = 300;
const IDENTIFIERS = 75;

const ref = (n: number) => ({
  provider: ["meta", "google", "snapchat"][n % 3],
  providerLabel: ["FACEBOOK", "GOOGLE", "SNAPCHAT"][n % 3],
  profileId: String(100000 + n),
  profileIdLabel: "ID",
  displayName: `Account ${n}`,
});

// Each identifier holds four profiles of its own and one of the next group's, so that the graph is one piece.
const connections: ListedConnection[] = Array.from({ length: IDENTIFIERS }, (_, i) => ({
  id: `phone:5550${String(i).padStart(6, "0")}`,
  type: i % 5 === 0 ? "ip" : "phone",
  label: i % 5 === 0 ? "Shared IP" : "Shared Phone",
  value: `5550${String(i).padStart(6, "0")}`,
  profileRefs: [0, 1, 2, 3, 7].map((k) => ref((4 * i + k) % PROFILES)),
}));

const graph = networkGraph(connections);

interface D3Node extends SimulationNodeDatum {
  id: string;
}

function d3Layout(): D3Node[] {
  const nodes: D3Node[] = graph.nodes.map((n) => ({ id: n.id }));
  const links: SimulationLinkDatum<D3Node>[] = graph.edges.map((e) => ({ source: e.source, target: e.target }));
  const simulation = forceSimulation(nodes)
    .force("charge", forceManyBody())
    .force(
      "link",
      forceLink<D3Node, SimulationLinkDatum<D3Node>>(links).id((n) => n.id),
    )
    .force("center", forceCenter(W / 2, H / 2))
    .stop();
  simulation.tick(400);
  return nodes;
}

console.log(`${graph.nodes.length} nodes (${IDENTIFIERS} identifiers, ${graph.nodes.length - IDENTIFIERS} profiles), ${graph.edges.length} lines`);

const options = { time: 0, iterations: 5, warmupTime: 0, warmupIterations: 1 };

describe("75 identifiers linking 300 profiles, 400 iterations", () => {
  bench("d3-force many-body", () => void d3Layout(), options);
  bench("connection network layout", () => void layoutNetwork(graph, W, H), options);
});
