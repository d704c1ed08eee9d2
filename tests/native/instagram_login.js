// Inside the native window, for instagram_login_test.sh: signs in to the
// stand-in Instagram site through the sign-in window, as Settings does with
// the same commands and event, then signs out. Each step is noted in the
// diagnostics log under the phase "instagramLoginTest".
(async () => {
  const native = window.__zarvoNative;
  const call = (command, args = {}) => native.postMessage({ kind: "invoke", command, args });
  const note = (fields) =>
    call("append_frontend_diagnostic", { line: JSON.stringify({ phase: "instagramLoginTest", ...fields }) });
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  // The page's own event handler is set once its scripts ran; the events go
  // through it, so it is wrapped where the page would receive them.
  while (typeof window.__zarvoShellEvent !== "function") await pause(50);
  const events = [];
  const pageHandler = window.__zarvoShellEvent;
  window.__zarvoShellEvent = (name, payload) => {
    if (name === "instagram-login") events.push(payload);
    return pageHandler(name, payload);
  };

  await note({ step: "before", answer: await call("instagram_session_status") });
  await note({ step: "open", answer: await call("open_instagram_login") });
  await pause(500);
  await note({ step: "openAgain", answer: await call("open_instagram_login") });
  const started = Date.now();
  while (events.length === 0 && Date.now() - started < 60_000) await pause(100);
  await note({ step: "event", events, afterMs: Date.now() - started });
  await note({ step: "after", answer: await call("instagram_session_status") });
  // Time for the test to look at the kept file before it goes.
  await pause(2000);
  await note({ step: "signOut", answer: await call("sign_out_instagram") });
  await note({ step: "signedOut", answer: await call("instagram_session_status") });
  await pause(300);
  call("exit_app", {});
})();
