// Runs the calls the test hands this window's page, batch after batch: /batch-<view>-<n>.json lists steps
// {name, command, args}, where "until" repeats a query until it answers that value, "background" does not
// wait for the answer, and {sleep: ms} pauses. Each answer is reported under its step's name, then
// "batch-<n>" once the batch has run. A print of the page is reported too, so that the test can tell that
// nothing was printed.
(async () => {
  const { view, report, call, sleep, settle } = window.e2e;
  addEventListener("beforeprint", () => report("beforeprint", {}));
  const fetchBatch = async (n) => {
    for (;;) {
      try {
        const response = await fetch(`/batch-${view}-${n}.json`, { cache: "no-store" });
        return await response.json();
      } catch (error) {
        // Not there yet: the server answers its index page.
      }
      await sleep(100);
    }
  };

  if (!window.__TRELLIS__) {
    return;
  }
  for (let n = 0; ; n += 1) {
    for (const step of await fetchBatch(n)) {
      if (step.sleep) {
        await sleep(step.sleep);
      } else if (step.background) {
        call(step.command, step.args).then((answer) => report(step.name, answer));
      } else if ("until" in step) {
        await settle(step.name, step.command, step.args, step.until);
      } else {
        await report(step.name, await call(step.command, step.args));
      }
    }
    await report(`batch-${n}`, {});
  }
})();
