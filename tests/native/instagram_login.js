// Inside the native window, for instagram_login_test.sh: signs in to the
// stand-in Instagram site from Settings (Online Access, Instagram Lookup,
// Sign In), asks for the window a second time while it is open, then signs
// out from Settings. Each step is noted in the diagnostics log under the
// phase "instagramLoginTest".
(async () => {
  const native = window.__zarvoNative;
  const call = (command, args = {}) => native.postMessage({ kind: "invoke", command, args });
  const note = (fields) =>
    call("append_frontend_diagnostic", { line: JSON.stringify({ phase: "instagramLoginTest", ...fields }) });
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const until = async (find, limitMs = 60_000) => {
    const started = Date.now();
    for (;;) {
      const found = find();
      if (found) return found;
      if (Date.now() - started > limitMs) return null;
      await pause(100);
    }
  };
  const button = (root, name) =>
    [...root.querySelectorAll("button")].find((b) => b.textContent.trim().startsWith(name) && b.offsetParent !== null);
  const region = () => document.querySelector('section[aria-label="Instagram Lookup"]');

  // The events reach the page through its own handler, set once its scripts
  // ran; it is wrapped to note what the page heard.
  await until(() => typeof window.__zarvoShellEvent === "function");
  const events = [];
  const pageHandler = window.__zarvoShellEvent;
  window.__zarvoShellEvent = (name, payload) => {
    if (name === "instagram-login") events.push(payload);
    return pageHandler(name, payload);
  };

  await note({ step: "before", answer: await call("instagram_session_status") });
  (await until(() => button(document, "OK")))?.click();  // the beta notice
  (await until(() => button(document, "Settings")))?.click();
  (await until(() => button(document, "Online Access")))?.click();
  const lookup = await until(region);
  const toggle = lookup?.querySelector('[role="switch"]');
  if (toggle && toggle.getAttribute("aria-checked") !== "true") toggle.click();
  const signIn = await until(() => region() && button(region(), "Sign In"));
  await note({ step: "settings", found: Boolean(signIn) });
  signIn?.click();
  await pause(1000);
  await note({ step: "openAgain", answer: await call("open_instagram_login") });
  const started = Date.now();
  await until(() => events.length > 0);
  const shown = await until(() => region()?.textContent.includes("Signed in. Lookups now use this Instagram account."), 5000);
  await note({ step: "event", events, afterMs: Date.now() - started, shown: Boolean(shown) });
  await note({ step: "after", answer: await call("instagram_session_status") });
  // Time for the test to look at the kept file before it goes.
  await pause(2000);
  const signOut = await until(() => region() && button(region(), "Sign Out"), 5000);
  signOut?.click();
  const out = await until(() => region()?.textContent.includes("Signed out of Instagram."), 10_000);
  await note({ step: "signOut", shown: Boolean(out) });
  await note({ step: "signedOut", answer: await call("instagram_session_status") });
  await pause(300);
  call("exit_app", {});
})();
