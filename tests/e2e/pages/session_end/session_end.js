// Gives the main window a size of its own and reports "ready" once the window has it; the test then ends
// the shell as a desktop does. When the test writes /then.json ({"call": command}, and "args" for it when it
// takes any), the page reports "calling" and calls that command first (a restart, the print dialog, a link
// to open), so the signal meets it. With "pages": N the page prints as N pages; it reports "beforeprint" as
// its print begins, and then makes the call "onprint" names, when there is one. With "hang": true the page
// hangs in a script loop that never returns once it has reported "calling" (and sent the call, when there is
// one), as a hung front end does. With "store": text the page writes the text to localStorage "store_ms"
// milliseconds before it calls (with "store_at_call": true right before the call, after its report), padded
// to "store_chars" characters when given; "ready" reports what localStorage held at the page's load (its
// first 100 characters, and its length).
(async () => {
  const { view, report, call, sleep, printAs } = window.e2e;
  if (!window.__TRELLIS__ || view !== "main") {
    return;
  }
  const resized = await call("plugin:window|set_size", { width: 900, height: 650 });
  let size;
  for (let i = 0; i < 50; i += 1) {
    size = await call("plugin:window|inner_size");
    if (size.ok && size.ok.width === 900 && size.ok.height === 650) {
      break;
    }
    await sleep(100);
  }
  const stored = localStorage.getItem("e2e-stored");
  await report("ready", {
    resized,
    size,
    stored: stored && stored.slice(0, 100),
    stored_chars: stored && stored.length,
  });
  for (;;) {
    let then;
    try {
      then = await (await fetch("/then.json", { cache: "no-store" })).json();
    } catch (error) {
      // Not there yet: the server answers its index page.
    }
    if (then && (then.call || then.hang)) {
      printAs(then.pages || 0);
      addEventListener("beforeprint", () => {
        report("beforeprint", {});
        if (then.onprint) {
          call(then.onprint);
        }
      });
      const store = () => localStorage.setItem("e2e-stored", then.store.padEnd(then.store_chars || 0, "."));
      if (then.store !== undefined && !then.store_at_call) {
        store();
        await sleep(then.store_ms || 0);
      }
      await report("calling", then);
      if (then.store !== undefined && then.store_at_call) {
        store();
      }
      if (then.hang) {
        if (then.call) {
          call(then.call);
        }
        for (;;) {
          // hung
        }
      }
      await report("answered", await call(then.call, then.args));
      return;
    }
    await sleep(100);
  }
})();
