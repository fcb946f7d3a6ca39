// Served from another origin than the front end: its direct call to the bridge must be refused.
(async () => {
  let outcome;
  try {
    const response = await fetch("trellis-ipc://localhost/invoke", {
      method: "POST",
      headers: { "Trellis-Invoke": "meeting_window_capture_supported", "Content-Type": "application/json" },
      body: "{}",
    });
    outcome = { status: response.status, body: await response.text() };
  } catch (error) {
    outcome = { failed: String(error) };
  }
  await fetch("/report", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ window: "iframe", name: "iframe-call", result: outcome, hasApi: !!window.__TRELLIS__ }),
  });
})();
