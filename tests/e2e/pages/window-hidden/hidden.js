// Runs the calls the test hands this window's page, batch after batch: /batch-<view>-<n>.json lists steps
// {name, command, args}, where "until" repeats a query until it answers that value, "background" does not
// wait for the answer, "onprint" makes the call once another page begins to be printed, without waiting, and
// {sleep: ms} pauses. Each answer is reported under its step's name, then "batch-<n>" once the batch has
// run. A print of the page is reported too, so that the test can tell whether it was printed. A page opened
// with "pages=N" in its address prints as N pages.
(async () => {
  const { view, report, call, sleep, settle, printAs } = window.e2e;
  const printing = new BroadcastChannel("printing");
  addEventListener("beforeprint", () => {
    printing.postMessage(view);
    report("beforeprint", {});
  });
  printAs(Number(new URLSearchParams(location.search).get("pages")) || 0);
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
      } else if (step.onprint) {
        const callOnPrint = () => call(step.command, step.args).then((answer) => report(step.name, answer));
        printing.addEventListener("message", callOnPrint, { once: true });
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
