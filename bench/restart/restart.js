// Every window loads this page; only main acts. At its load it reports "ready" with the load's wall-clock
// time and what localStorage holds, then polls /then.json for what the bench asks: {id, call, store, hang}.
// It then reports "calling" with the time of the request, writes `store` to localStorage (when given), makes
// the call, and with `hang` spins in a script loop that never returns, as a hung front end does.
(async () => {
  if (new URLSearchParams(location.search).get("view") || !window.__TRELLIS__) {
    return;
  }
  const report = (name, result) =>
    fetch("/report", { method: "POST", headers: { "Content-Type": "application/json" },
                       body: JSON.stringify({ name, ...result }) });
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  if (document.readyState !== "complete") {
    await new Promise((resolve) => addEventListener("load", resolve, { once: true }));
  }
  await report("ready", { at: Date.now(), stored: localStorage.getItem("bench-stored") });
  for (;;) {
    let then;
    try {
      then = await (await fetch("/then.json", { cache: "no-store" })).json();
    } catch (error) {
      // Not there: the server answers its index page.
    }
    if (then && then.call) {
      // Taken before the report so that the store and the call follow each other directly; the report's
      // round trip counts in the restart and in the reference alike.
      const at = Date.now();
      await report("calling", { id: then.id, at });
      if (then.store !== undefined) {
        localStorage.setItem("bench-stored", then.store);
      }
      window.__TRELLIS__.core.invoke(then.call).catch(() => {});
      for (; then.hang;) {
        // hung
      }
      return;
    }
    await sleep(50);
  }
})();
