// Drives the shell through the real bridge and reports every answer to the test server, which the
// e2e test asserts on.
(async () => {
  const { view, call } = window.e2e;
  const report = (name, result) => window.e2e.report(name, result, { host: location.host });

  const check = async (name, command, args) => report(name, await call(command, args));

  if (!window.__TRELLIS__) {
    await report("no-api", {});
    return;
  }

  const userId = "5f0c6f4e-8d1a-4c55-9a57-0b6a1d2c3e4f";
  const recordingId = "0d9b1e57-3c1f-4a0e-8f7b-2c6d5e4f3a21";

  if (location.host !== "localhost:5173") {
    // A page of another origin than the front end's.
    await check("remote-app-command", "meeting_window_capture_supported");
    await check("remote-facility-command", "plugin:deep-link|get_current");
    // Straight to the scheme with a large malformed body: refused by name and origin, the body never read.
    const response = await fetch("trellis-ipc://localhost/invoke", {
      method: "POST",
      headers: { "Trellis-Invoke": "meeting_window_capture_supported", "Content-Type": "application/json" },
      body: "{" + "x".repeat(8 * 1024 * 1024),
    });
    await report("remote-large-malformed", await response.json());
    await report("done", {});
    return;
  }

  if (view === "pill") {
    await check("pill-append", "recording_diagnostics_append", {
      userId,
      event: { at: 1, kind: "start", recordingId },
    });
    await report("done", {});
    return;
  }
  if (view !== "main") {
    await report("done", {});
    return;
  }

  await check("supported", "meeting_window_capture_supported");
  await check("supported-bytes", "meeting_window_capture_supported", new Uint8Array([1, 2, 3]));
  await check("case", "Meeting_window_capture_supported");
  await check("trailing-blank", "meeting_window_capture_supported ");
  await check("prefix", "recording_diagnostics");
  await check("append-no-args", "recording_diagnostics_append");
  await check("append-no-event", "recording_diagnostics_append", { userId });
  await check("append-array-args", "recording_diagnostics_append", [userId]);
  await check("read-bytes", "recording_diagnostics_read", new Uint8Array([7]));
  await check("notify-no-title", "show_native_notification", {});
  await check("notify-null-title", "show_native_notification", { title: null, body: "b" });
  await check("notify", "show_native_notification", { title: "Varnu e2e", body: "hello" });
  await check("acl-not-granted", "plugin:window-state|save_window_state");
  await check("acl-unknown", "plugin:nothing|here");
  // Names an address path would normalise away.
  await check("name-empty", "");
  await check("name-dot", ".");
  await check("name-dot-dot", "..");
  await check("deep-link", "plugin:deep-link|get_current");
  await check("too-deep", "meeting_window_capture_supported", JSON.parse("[".repeat(200) + "]".repeat(200)));

  // Journal round trip.
  await check("append", "recording_diagnostics_append", {
    userId,
    event: { at: Date.now(), kind: "start", recordingId },
  });
  await check("read", "recording_diagnostics_read", { userId });
  await check("detach", "recording_diagnostics_detach", { userId });
  await check("clear", "recording_diagnostics_clear", { userId });
  await check("read-after-clear", "recording_diagnostics_read", { userId });
  await check("enable", "recording_diagnostics_enable", { userId });
  // A recording in progress, for the journal line of a failed web process.
  await check("append-after-enable", "recording_diagnostics_append", {
    userId,
    event: { at: Date.now(), kind: "start", recordingId },
  });

  // Events through the event facility.
  let heard;
  const received = new Promise((resolve) => (heard = resolve));
  await window.__TRELLIS__.event.listen("e2e-ping", (event) => heard(event)).catch((error) => heard({ error }));
  await check("emit", "plugin:event|emit", { event: "e2e-ping", payload: { n: 1 } });
  const event = await Promise.race([received, new Promise((r) => setTimeout(() => r({ timeout: true }), 5000))]);
  await report("event", { event: event.event, payload: event.payload, timeout: !!event.timeout });

  // A frame of another origin must not reach the bridge.
  const frame = document.createElement("iframe");
  frame.src = "http://127.0.0.1:5173/iframe.html";
  document.body.appendChild(frame);
  await new Promise((resolve) => frame.addEventListener("load", resolve));

  // A link off the front end: opened by the desktop's handler, and the page stays.
  document.getElementById("outside").click();
  await new Promise((resolve) => setTimeout(resolve, 500));
  await report("after-link", { href: location.href });

  await report("done", {});
  // Last: the same pages from another origin, which is not the front end's.
  location.href = "http://127.0.0.1:5173/?view=remote";
})();
