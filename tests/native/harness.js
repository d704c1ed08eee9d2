// Drives the window's command bridge from inside the page, for window_test.sh.
// @CAPTURE_PATH@ is replaced with the picture's path before the program loads it.
(async () => {
  const native = window.__zarvoNative;
  const call = (command, args) => native.postMessage({ kind: "invoke", command, args });
  const note = (fields) =>
    call("append_frontend_diagnostic", { line: JSON.stringify({ phase: "nativeHarness", ...fields }) });

  await note({ step: "bridge", origin: location.origin, title: document.title });

  // A frame of another origin gets the raw handler too, but no answer from the program.
  const frameAnswer = new Promise((resolve) =>
    window.addEventListener("message", (event) => resolve(String(event.data)), { once: true }),
  );
  const frame = document.createElement("iframe");
  frame.src =
    "data:text/html,<script>" +
    "window.webkit.messageHandlers.zarvo.postMessage({kind:'invoke',command:'append_frontend_diagnostic'," +
    "args:{line:'LEAKED-FROM-A-FRAME'}}).then((r)=>parent.postMessage(JSON.stringify(r),'*')," +
    "(e)=>parent.postMessage('rejected '+e,'*'))<\/script>";
  document.body.appendChild(frame);
  await note({ step: "frame", answer: await frameAnswer });

  // A forged message in our own frame without the program's token is refused too.
  const forged = await window.webkit.messageHandlers.zarvo.postMessage({
    kind: "invoke", command: "append_frontend_diagnostic", args: { line: "LEAKED-WITHOUT-TOKEN" },
  });
  await note({ step: "forged", answer: forged });

  const unknown = await call("no_such_command", {});
  await note({ step: "unknown", answer: unknown });

  const version = await native.postMessage({ kind: "shell", operation: "app_version", args: {} });
  await note({ step: "version", answer: version });

  const capture = await call("capture_window_rect_png", {
    path: "@CAPTURE_PATH@", x: 0, y: 0, width: 200, height: 100, scaleFactor: window.devicePixelRatio,
  });
  await note({ step: "capture", answer: capture, ratio: window.devicePixelRatio });

  call("exit_app", {});
})();
