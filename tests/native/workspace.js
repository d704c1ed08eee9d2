// Inside the native window, for workspace_test.sh: once the workspace is up
// and its beta notice closed, a picture of the whole window is taken.
// @PICTURE_PATH@ is replaced with the picture's path before the program loads it.
(async () => {
  const native = window.__zarvoNative;
  const call = (command, args) => native.postMessage({ kind: "invoke", command, args });
  const note = (fields) =>
    call("append_frontend_diagnostic", { line: JSON.stringify({ phase: "workspaceShot", ...fields }) });
  const until = (find) =>
    new Promise((resolve) => {
      const look = () => {
        const found = find();
        if (found) resolve(found);
        else setTimeout(look, 100);
      };
      look();
    });
  const frames = (n) => new Promise((resolve) => {
    const step = (left) => (left ? requestAnimationFrame(() => step(left - 1)) : resolve());
    step(n);
  });

  await until(() => document.querySelector('section[aria-label="Dashboard"]'));
  const ok = await until(() => {
    const notice = [...document.querySelectorAll('[role="dialog"]')].find((d) => d.textContent.startsWith("Beta Notice"));
    return notice && [...notice.querySelectorAll("button")].find((b) => b.textContent === "OK");
  });
  ok.click();
  await until(() => !document.querySelector(".modal-backdrop"));
  await frames(3);
  const size = { width: window.innerWidth, height: window.innerHeight, ratio: window.devicePixelRatio };
  const picture = await call("capture_window_rect_png", {
    path: "@PICTURE_PATH@", x: 0, y: 0, width: size.width, height: size.height, scaleFactor: size.ratio,
  });
  await note({ step: "picture", ok: picture.ok === true, error: picture.error ?? null, ...size });
  call("exit_app", {});
})();
