// Inside the native window, for streets_test.sh: the page opens again with
// the test probe, which opens a map on Zarvo Streets read from a street-map
// file; once the street map has drawn, or has said why it could not, a
// picture of the whole window is taken.
// @PICTURE_PATH@ and @STREET_MAP@ are replaced before the program loads it.
(async () => {
  if (!new URLSearchParams(location.search).has("test-probe")) {
    location.search = "?test-probe";
    return;
  }
  const native = window.__zarvoNative;
  const call = (command, args) => native.postMessage({ kind: "invoke", command, args });
  const note = (fields) => call("append_frontend_diagnostic", { line: JSON.stringify({ phase: "streetsShot", ...fields }) });
  const until = (find, ms = 30000) =>
    new Promise((resolve) => {
      const began = Date.now();
      const look = () => {
        const found = find();
        if (found || Date.now() - began > ms) resolve(found);
        else setTimeout(look, 100);
      };
      look();
    });

  await until(() => window.zarvoTestProbe);
  const ok = await until(() => {
    const notice = [...document.querySelectorAll('[role="dialog"]')].find((d) => d.textContent.startsWith("Beta Notice"));
    return notice && [...notice.querySelectorAll("button")].find((b) => b.textContent === "OK");
  });
  ok?.click();
  localStorage.removeItem("zarvo.map-style.v1");
  localStorage.setItem("zarvo.street-tiles-path.v1", "@STREET_MAP@");
  window.zarvoTestProbe.openMap({ title: "Zarvo Streets", points: [], view: { center: [38.8977, -77.0365], zoom: 16 } });
  const shown = await until(() => document.querySelector(".map-streets-failure") || document.querySelector(".leaflet-gl-layer canvas"));
  // A few frames for the streets or the note to settle.
  await new Promise((resolve) => setTimeout(resolve, 1500));
  const size = { width: window.innerWidth, height: window.innerHeight, ratio: window.devicePixelRatio };
  const picture = await call("capture_window_rect_png", {
    path: "@PICTURE_PATH@", x: 0, y: 0, width: size.width, height: size.height, scaleFactor: size.ratio,
  });
  await note({
    ok: picture.ok === true,
    error: picture.error ?? null,
    drawn: Boolean(shown?.matches?.("canvas")),
    failure: document.querySelector(".map-streets-failure")?.textContent ?? null,
    ...size,
  });
  call("exit_app", {});
})();
