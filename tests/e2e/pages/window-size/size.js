// The hidden windows fill their pages with the content the test chose (content.json) and report
// "laid-out"; the main window then reports every window's sizes as the toolkit gives them, shows the hidden
// windows and reports the sizes again, then resizes the pill and reports them once more. Each step waits for
// the test to write /go-<step>.json.
(async () => {
  const { view, report, call, check } = window.e2e;
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const fetchJson = async (path) => {
    for (;;) {
      try {
        const response = await fetch(path, { cache: "no-store" });
        return await response.json();
      } catch (error) {
        // Not there yet: the server answers its index page.
      }
      await sleep(100);
    }
  };
  const labels = ["main", "pill", "live-alert", "live-call"];
  const reportSizes = async (step) => {
    for (const label of labels) {
      await check(`${step}-inner-${label}`, "plugin:window|inner_size", { label });
      await check(`${step}-outer-${label}`, "plugin:window|outer_size", { label });
    }
    await report(`${step}-measured`, {});
  };

  if (!window.__TRELLIS__) {
    return;
  }
  if (view !== "main") {
    const content = await fetchJson("/content.json");
    document.body.innerHTML = content.html;
    // Let the engine lay the page out and tell the toolkit how large it is before the window is shown.
    await sleep(500);
    await report("laid-out", {});
    return;
  }
  await fetchJson("/go-show.json");
  await reportSizes("hidden");
  for (const label of ["pill", "live-alert", "live-call"]) {
    await check(`show-${label}`, "plugin:window|show", { label });
  }
  await report("shown", {});
  await fetchJson("/go-shown.json");
  await reportSizes("shown");
  const { width, height } = await fetchJson("/go-resize.json");
  await check("resize-pill", "plugin:window|set_size", { label: "pill", width, height });
  await report("resized", {});
  await fetchJson("/go-resized.json");
  await reportSizes("resized");
})();
