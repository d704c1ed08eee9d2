import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The build output is embedded into the program; asset names carry hashes so
// the embedded table can serve them with long cache lifetimes.
export default defineConfig({
  plugins: [react()],
  base: "/",
  // The About box's "Built" date.
  define: { __BUILD_DATE__: JSON.stringify(new Date().toISOString().slice(0, 10)) },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    sourcemap: false,
    rolldownOptions: {
      output: {
        // The vector map library and what only it uses: one chunk, loaded with the street map or the 3D view.
        codeSplitting: {
          groups: [
            // The cellular model every cellular screen shares, loaded once with the first of them.
            { name: "cellularRecords", test: /\/src\/cellular\/(cellularRecords|cellularBase|cellGeometry|tollPairing|cellPlacement)\.ts$/ },
            {
              name: "zarvoStreetsGL",
              test: /\/node_modules\/(maplibre-gl|@maplibre|pmtiles|@protomaps|@mapbox|earcut|kdbush|gl-matrix|pbf|potpack|quickselect|tinyqueue|murmurhash-js|bidi-js)\/|\/src\/maps\/streets\/(zarvoStreetsGL|streetStyle|streetTiles|townhallIcon)\.ts$/,
            },
          ],
        },
        // The map library's worker is a module script: served as ".js" like the others.
        assetFileNames: (asset) => (asset.names.some((n) => n.endsWith(".mjs")) ? "assets/[name]-[hash].js" : "assets/[name]-[hash][extname]"),
      },
    },
  },
  test: {
    environment: "jsdom",
    globals: true,
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test/setup.ts"],
    // Screen tests render and wait on a machine other stages keep busy (two
    // cores in CI): the 5 s default would fail them by load alone. A test
    // that hangs still fails.
    testTimeout: 30000,
  },
});
