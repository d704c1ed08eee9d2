// Inside the native window, for escape_test.sh: parses the return the dialog
// script names, opens its first profile's messages, and over the reader opens
// one dialog at a time (Reparse from the profile's menu, then Files Not Read),
// says in the diagnostics log that it is ready for the test's Escape, and
// writes what is still open once the key has had its effect. The program takes
// Escape while the reader is open and sends it as the reader key "exit"; the
// reader keys the page is sent are written to the log too.
(() => {
  const native = window.__zarvoNative;
  const call = (command, args) => native.postMessage({ kind: "invoke", command, args });
  const note = (fields) => call("append_frontend_diagnostic", { line: JSON.stringify({ phase: "escapeHarness", ...fields }) });
  // The tip about saving would stand in front of the reader.
  localStorage.setItem("zarvodesk.unsaved-work-tip-dismissed.v1", "true");

  let receiver = window.__zarvoShellEvent;
  Object.defineProperty(window, "__zarvoShellEvent", {
    configurable: true,
    get: () => (event, payload) => {
      if (event === "reader-key") note({ step: "event", event, payload });
      return receiver?.(event, payload);
    },
    set: (value) => {
      receiver = value;
    },
  });

  const poll = (find, what, tries = 1200) =>
    new Promise((resolve, reject) => {
      let left = tries;
      const look = () => {
        const found = find();
        if (found) resolve(found);
        else if (--left <= 0) reject(new Error(`never found ${what}`));
        else setTimeout(look, 100);
      };
      look();
    });
  const button = (root, text) => [...root.querySelectorAll("button")].find((b) => b.textContent.trim() === text);
  const dialogTitled = (match) => [...document.querySelectorAll('[role="dialog"]')].find((d) => match.test(d.querySelector("h2")?.textContent ?? ""));
  const reader = () => document.querySelector(".message-reader");
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));

  // Waits for the dialog `open` brings, says it is ready for Escape, and notes what is open afterwards.
  const overTheReader = async (name, title, open) => {
    await open();
    const dialog = await poll(() => dialogTitled(title), `the ${name} dialog`);
    await frames();
    await note({ ready: name });
    // The key's effect, or ten seconds without one.
    await poll(() => !dialog.isConnected || null, "", 100).catch(() => {});
    await frames();
    await note({ step: "after", dialog: name, dialogOpen: dialog.isConnected, readerOpen: Boolean(reader()) });
    if (dialog.isConnected) button(dialog, "Cancel")?.click() ?? button(dialog, "Decide Later")?.click();
  };

  (async () => {
    (await poll(() => button(document, "OK"), "the beta notice")).click();
    (await poll(() => button(document.querySelector(".dashboard") ?? document, "Open File"), "the dashboard's Open File")).click();
    const profile = await poll(() => [...document.querySelectorAll(".profile-button")].find((b) => b.textContent.includes("Alice Example")), "the parsed profile");
    await poll(() => !document.querySelector(".drop-cue.preparing"), "the parse to be joined");
    profile.click();
    // A press can come to nothing while the page still moves under it; it is pressed again.
    await poll(() => {
      if (reader()) return true;
      button(document, "Open Messages")?.click();
      return false;
    }, "the message reader");

    await overTheReader("reparse", /^Reparse /, async () => {
      const box = profile.getBoundingClientRect();
      profile.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2, clientX: box.x + 20, clientY: box.y + 10 }));
      const item = await poll(() => [...document.querySelectorAll('[role="menuitem"]')].find((m) => m.textContent.trim() === "Reparse…"), "Reparse… in the menu");
      item.click();
    });
    await overTheReader("unread", /^Files Not Read$/, async () => {
      (await poll(() => [...document.querySelectorAll("button")].find((b) => /^Review \d+ Unread Files?$/.test(b.textContent.trim())), "the outcome's Review button")).click();
    });
    call("exit_app", {});
  })().catch((error) => note({ step: "failed", error: String(error) }));
})();
