// Inside the native window, for shortcuts_test.sh: sets up one mode of the
// bookmark keys at a time, says it is ready in the diagnostics log, and waits
// for what the keys the test types should bring. Every event of the keys and
// every key the page itself sees is written to the log.
// @PICTURE_PATH@ is replaced with the picture's path before the program loads it.
(() => {
  const native = window.__zarvoNative;
  const call = (command, args) => native.postMessage({ kind: "invoke", command, args });
  const note = (fields) =>
    call("append_frontend_diagnostic", { line: JSON.stringify({ phase: "keysHarness", ...fields }) });
  const seen = [];
  let wake = () => {};
  const until = (match) =>
    new Promise((resolve) => {
      const look = () => {
        const found = seen.find(match);
        if (found) resolve(found);
        else wake = look;
      };
      look();
    });
  const record = (entry) => {
    seen.push(entry);
    wake();
  };

  // The front end sets its own receiver of events; ours sees them first.
  let receiver = window.__zarvoShellEvent;
  const ours = new Set(["bookmark-shortcut", "bookmark-shortcut-captured", "reader-key"]);
  Object.defineProperty(window, "__zarvoShellEvent", {
    configurable: true,
    get: () => (event, payload) => {
      if (ours.has(event)) {
        note({ step: "event", event, payload });
        record({ event, payload });
      }
      return receiver?.(event, payload);
    },
    set: (value) => {
      receiver = value;
    },
  });
  window.addEventListener(
    "keydown",
    (event) => {
      note({ step: "keydown", key: event.key });
      record({ keydown: event.key });
    },
    true,
  );

  (async () => {
    await call("set_bookmark_shortcuts", {
      shortcuts: [{ categoryId: "A", vk: 49, ctrl: true, alt: false, shift: true }],
    });
    await note({ ready: "shortcut" });
    await until((entry) => entry.event === "bookmark-shortcut");

    await call("capture_bookmark_shortcut", { active: true });
    await note({ ready: "capture" });
    await until((entry) => entry.event === "bookmark-shortcut-captured");
    await call("capture_bookmark_shortcut", { active: false });

    await call("set_reader_keys", { active: true });
    await note({ ready: "reader" });
    await until((entry) => entry.event === "reader-key");
    await call("set_reader_keys", { active: false });

    await note({ ready: "plain" });
    await until((entry) => entry.keydown === "j");

    const size = { width: window.innerWidth, height: window.innerHeight, ratio: window.devicePixelRatio };
    const picture = await call("capture_window_rect_png", {
      path: "@PICTURE_PATH@", x: 0, y: 0, width: size.width, height: size.height, scaleFactor: size.ratio,
    });
    await note({ step: "picture", ok: picture.ok === true, error: picture.error ?? null });
    call("exit_app", {});
  })();
})();
