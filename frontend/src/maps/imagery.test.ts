// @vitest-environment node
import { ImageryLevels, parseImageryAddress, piecePlacement, readTileMap, tileAvailability, type TileMap } from "./imagery";

/** A fake service whose pictures stop below `finest`; every tile-map request is counted. */
function fakeService(finest: number, answer?: (level: number) => TileMap | null | "fail" | undefined) {
  const requests: string[] = [];
  const levels = new ImageryLevels("https://imagery.test/MapServer", async (url) => {
    requests.push(url);
    const [level, top, left, height, width] = url.split("/tilemap/")[1].split("/").map(Number);
    const own = answer?.(level);
    if (own === "fail") throw new Error("offline");
    if (own !== undefined) return own;
    return { left, top, width, height, data: new Array(width * height).fill(level <= finest ? 1 : 0) };
  });
  return { levels, requests };
}

describe("imagery level choice", () => {
  it("at zoom 18 over pictures that stop at 16 uses the zoom-16 ancestor", async () => {
    const { levels, requests } = fakeService(16);
    expect(await levels.choose(18, 1000, 2003)).toEqual({ level: 16, x: 250, y: 500 });
    expect(requests).toEqual([
      "https://imagery.test/MapServer/tilemap/18/1984/992/32/32",
      "https://imagery.test/MapServer/tilemap/17/992/480/32/32",
      "https://imagery.test/MapServer/tilemap/16/480/224/32/32",
    ]);
    expect(piecePlacement(18, 1000, 2003, 16)).toEqual({ size: 1024, left: 0, top: -768 });
  });

  it.each([0, 5, 13])("asks for no tile map at zoom %d", async (z) => {
    const { levels, requests } = fakeService(0);
    expect(await levels.choose(z, 3, 4)).toEqual({ level: z, x: 3, y: 4 });
    expect(requests).toEqual([]);
  });

  it("asks once per block and level, also for tiles that ask at the same time", async () => {
    const { levels, requests } = fakeService(15);
    const tiles = [];
    for (let x = 0; x < 40; x++) tiles.push(levels.choose(17, 64 + x, 64));
    const chosen = await Promise.all(tiles);
    expect(chosen.every((c) => c.level === 15)).toBe(true);
    // Level 17: blocks left 64 and 96; 16 and 15: one block each.
    expect([...requests].sort()).toEqual(
      ["tilemap/15/0/0/32/32", "tilemap/16/32/32/32/32", "tilemap/17/64/64/32/32", "tilemap/17/64/96/32/32"].map((p) => `https://imagery.test/MapServer/${p}`),
    );
    await levels.choose(17, 70, 70);
    expect(requests).toHaveLength(4);
  });

  it("forgets a failed request so a later tile asks again, and meanwhile uses the wanted level", async () => {
    let fail = true;
    const { levels, requests } = fakeService(14, () => (fail ? "fail" : undefined));
    expect(await levels.choose(16, 10, 10)).toEqual({ level: 16, x: 10, y: 10 });
    fail = false;
    expect(await levels.choose(16, 10, 10)).toEqual({ level: 14, x: 2, y: 2 });
    expect(requests.filter((r) => r.includes("/tilemap/16/"))).toHaveLength(2);
  });

  it.each([
    ["a missing tile map", () => null, 18],
    ["pictures nowhere", () => ({ left: 0, top: 0, width: 32, height: 32, data: new Array(1024).fill(0) }), 18],
    ["a block whose location does not hold the tile", () => ({ left: 500, top: 500, width: 32, height: 32, data: [] }), 18],
  ])("with %s it uses the wanted level", async (_, answer, level) => {
    const { levels } = fakeService(0, answer as () => TileMap | null);
    expect((await levels.choose(18, 5, 5)).level).toBe(level);
  });

  it("goes down six levels at most", async () => {
    const { levels, requests } = fakeService(3);
    expect((await levels.choose(20, 0, 0)).level).toBe(20);
    expect(requests.map((r) => Number(r.split("/tilemap/")[1].split("/")[0]))).toEqual([20, 19, 18, 17, 16, 15, 14]);
  });
});

describe("tile maps", () => {
  it.each([
    ["a good answer", { valid: true, location: { left: 32, top: 64, width: 32, height: 32 }, data: [0, 1] }, true],
    ["no valid", { location: { left: 0, top: 0, width: 32, height: 32 }, data: [] }, false],
    ["no location", { valid: true, data: [] }, false],
    ["data not a list", { valid: true, location: { left: 0, top: 0, width: 32, height: 32 }, data: "1" }, false],
    ["not an object", "[]", false],
  ])("%s is read: %s", (_, value, read) => {
    expect(readTileMap(value) !== null).toBe(read);
  });

  it.each([
    [33, 64, true],
    [32, 64, false],
    [31, 64, null],
    [32, 96, null],
    [40, 70, null], // inside the block, past the end of its data
  ])("the tile %d/%d has a picture: %s", (x, y, expected) => {
    const map = readTileMap({ valid: true, location: { left: 32, top: 64, width: 32, height: 32 }, data: [0, 1] });
    expect(tileAvailability(map, x, y)).toBe(expected);
  });
});

describe("satellite tile addresses", () => {
  it("reads zoom, x and y", () => {
    expect(parseImageryAddress("zarvo-imagery://18/1000/2003")).toEqual({ z: 18, x: 1000, y: 2003 });
  });
  it.each(["zarvo-imagery://18/1000", "http://18/1/2", "zarvo-imagery://a/b/c", "zarvo-imagery://1/2/3/4"])("refuses %s", (address) => {
    expect(() => parseImageryAddress(address)).toThrow(`Not a satellite tile address: ${address}`);
  });
});
