// The main window listens to "system-audio-frame", starts the capture and reports, every few seconds, the
// wall-clock time at which its handler saw each block; the other windows only load. The bench's mode.js may
// say "capture" (the capture with no listener) or "idle" (nothing started).
(async () => {
  if (new URLSearchParams(location.search).get("view")) {
    return;
  }
  const mode = window.benchMode ?? "listen";
  const api = window.__TRELLIS__;
  const report = (body) =>
    fetch("/report", { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });
  if (mode === "idle") {
    await report({ name: "start" });
    return;
  }
  let seen = [];
  let offsets = []; // Date.now() minus the fine clock: the page's fine clock may be off the wall clock
  let malformed = 0;
  const listen = mode === "listen" ? (...args) => api.event.listen(...args) : async () => {};
  await listen("system-audio-frame", ({ event, payload }) => {
    const fine = performance.timeOrigin + performance.now();
    seen.push(fine);
    offsets.push(Date.now() - fine);
    if (event !== "system-audio-frame" || payload.pcm.length !== 25600 || payload.sampleRate !== 48000) {
      malformed++;
    }
  });
  try {
    await api.core.invoke("start_system_audio_capture");
  } catch (error) {
    await report({ name: "start", error: String(error) });
    return;
  }
  await report({ name: "start" });
  setInterval(() => {
    const batch = seen;
    const batchOffsets = offsets;
    seen = [];
    offsets = [];
    report({ name: "blocks", handled_ms: batch, offsets_ms: batchOffsets, malformed });
  }, 5000);
})();
