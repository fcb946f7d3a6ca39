// Runs the steps the test hands this window's page, one file each, /step-<view>-<page>-<n>.json, where
// <page> is the id this load of the page reported with "loaded" (a page loaded again after a restart
// starts afresh):
//   {ask: {audio, video}, listen_ms}: asks for the devices; answers {ok: true}, or with listen_ms {ok: the
//     loudest sample heard through Web Audio (a MediaStream source into an AudioWorklet) in that time}, or
//     {err: the error's name};
//   {query: name}: answers {ok: the permission's state};
//   {reload: true}: loads the page again;
//   {command, args}: a call through the bridge.
// "background": true starts the step and goes on to the next without waiting. Each answer is reported as
// "step-<n>".
(async () => {
  const { view, report, call, sleep } = window.e2e;
  if (!window.__TRELLIS__) {
    return;
  }
  const page = Math.random().toString(36).slice(2);
  const fetchStep = async (n) => {
    for (;;) {
      try {
        const response = await fetch(`/step-${view}-${page}-${n}.json`, { cache: "no-store" });
        return await response.json();
      } catch (error) {
        // Not there yet: the server answers its index page.
      }
      await sleep(100);
    }
  };
  const loudestHeard = async (stream, ms) => {
    const context = new AudioContext();
    await context.audioWorklet.addModule("/peak.js");
    const source = context.createMediaStreamSource(stream);
    const meter = new AudioWorkletNode(context, "peak");
    let loudest = 0;
    meter.port.onmessage = (event) => {
      loudest = Math.max(loudest, event.data);
    };
    source.connect(meter).connect(context.destination);
    await sleep(ms);
    await context.close();
    return loudest;
  };
  const run = async (step) => {
    try {
      if (step.ask) {
        const stream = await navigator.mediaDevices.getUserMedia(step.ask);
        const heard = step.listen_ms ? await loudestHeard(stream, step.listen_ms) : true;
        stream.getTracks().forEach((track) => track.stop());
        return { ok: heard };
      }
      if (step.reload) {
        location.reload();
        return { ok: null };
      }
      if (step.query) {
        return { ok: (await navigator.permissions.query({ name: step.query })).state };
      }
      return await call(step.command, step.args);
    } catch (error) {
      return { err: error.name };
    }
  };
  await report("loaded", { page });
  for (let n = 0; ; n += 1) {
    const step = await fetchStep(n);
    const answered = run(step).then((answer) => report(`step-${n}`, answer, { page }));
    if (!step.background) {
      await answered;
    }
  }
})();
