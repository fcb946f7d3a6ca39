// Hears the system audio and takes the meeting window's screenshot through the real bridge, and reports what
// it got to the test server.
(async () => {
  const { view, report, call } = window.e2e;
  if (view !== "main") {
    return;
  }

  // Peak and sign changes of one block of 16-bit little-endian mono samples.
  function measure(pcm) {
    const bytes = Uint8Array.from(atob(pcm), (c) => c.charCodeAt(0));
    const samples = new Int16Array(bytes.buffer);
    let peak = 0;
    let crossings = 0;
    for (let i = 0; i < samples.length; i++) {
      peak = Math.max(peak, Math.abs(samples[i]));
      if (i > 0 && (samples[i - 1] < 0) !== (samples[i] < 0)) {
        crossings++;
      }
    }
    return { samples: samples.length, base64Length: pcm.length, peak, crossings };
  }

  await report("supported", await call("system_audio_supported"));
  await report("reason", await call("system_audio_reason"));

  const blocks = [];
  let wanted;
  const heard = new Promise((resolve) => (wanted = resolve));
  await window.__TRELLIS__.event.listen("system-audio-frame", ({ payload }) => {
    blocks.push({ sampleRate: payload.sampleRate, ...measure(payload.pcm) });
    if (blocks.filter((b) => b.peak > 1000).length >= 3) {
      wanted();
    }
  });
  await report("start", await call("start_system_audio_capture"));
  await report("start-again", await call("start_system_audio_capture"));
  await Promise.race([heard, new Promise((resolve) => setTimeout(resolve, 20000))]);
  await report("stop", await call("stop_system_audio_capture"));
  await report("blocks", blocks.filter((b) => b.peak > 1000).slice(0, 3));

  // Out of the meeting window's way: without a compositor a covered part of it would be captured as black.
  await report("move", await call("plugin:window|set_position", { x: 700, y: 250 }));
  await new Promise((resolve) => setTimeout(resolve, 500));
  await report("capture", await call("capture_meeting_window"));
  await report("done", {});
})();
