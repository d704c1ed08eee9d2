// Page-side helpers of the map benchmarks that time a first frame and pans: a
// fresh 1280 × 800 Leaflet map without animations, the frame after a change,
// the script heap, medians, and a round of 60 px pans each with its redraw.
export const panPageTools = `
const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
const heap = () => ((performance as any).memory?.usedJSHeapSize ?? 0) as number;

function median(list: number[]) {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function freshMap(center: [number, number], zoom: number) {
  document.body.innerHTML = "";
  const div = document.createElement("div");
  div.style.cssText = "width:1280px;height:800px";
  document.body.appendChild(div);
  return L.map(div, { center, zoom, zoomAnimation: false, fadeAnimation: false, inertia: false });
}

async function pans(map: any, rounds: number) {
  const times: number[] = [];
  for (let i = 0; i < rounds; i++) {
    const start = performance.now();
    map.panBy([i % 2 ? -60 : 60, 40 * ((i >> 1) % 2 ? -1 : 1)], { animate: false });
    await frame();
    times.push(performance.now() - start);
  }
  return median(times);
}
`;
