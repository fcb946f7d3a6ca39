// Changes the main window as the test's /plan.json says, reports what the window then answers, and ends the
// shell through the process facility, so that the test can read the window-state file it wrote.
(async () => {
  const { view, call, check, sleep, settle } = window.e2e;

  if (!window.__TRELLIS__) {
    return;
  }
  const plan = await (await fetch("/plan.json", { cache: "no-store" })).json();

  if (plan.run === "maximise" && view === "main") {
    await check("set-size", "plugin:window|set_size", { width: 900, height: 650 });
    await settle("size", "plugin:window|inner_size", {}, { width: 900, height: 650 });
    await check("set-position", "plugin:window|set_position", { x: 100, y: 120 });
    await settle("position", "plugin:window|outer_position", {}, { x: 100, y: 120 });
    await check("maximise", "plugin:window|internal_toggle_maximize");
    await settle("maximised", "plugin:window|is_maximized", {}, true);
    await call("plugin:process|exit", { code: 0 });
  } else if (plan.run === "restore" && view === "main") {
    await check("restored-maximised", "plugin:window|is_maximized");
    await check("unmaximise", "plugin:window|internal_toggle_maximize");
    await settle("unmaximised", "plugin:window|is_maximized", {}, false);
    await settle("normal-size", "plugin:window|inner_size", {}, { width: 900, height: 650 });
    await settle("normal-position", "plugin:window|outer_position", {}, { x: 100, y: 120 });
    await check("set-widest-size", "plugin:window|set_size", { width: 32768, height: 600 });
    await sleep(500);
    await check("widest-size", "plugin:window|inner_size");
    await call("plugin:process|exit", { code: 0 });
  } else if (plan.run === "huge" && view === "main") {
    await check("size", "plugin:window|inner_size");
    await check("position", "plugin:window|outer_position");
    await call("plugin:process|exit", { code: 0 });
  } else if (plan.run === "close" && view === "main") {
    await check("set-size", "plugin:window|set_size", { width: 1000, height: 700 });
    await settle("size", "plugin:window|inner_size", {}, { width: 1000, height: 700 });
  } else if (plan.run === "close" && view === "pill") {
    // Waits for the main window to reach its new size, then closes it and ends the shell from here.
    for (let i = 0; i < 100; i += 1) {
      const size = await call("plugin:window|inner_size", { label: "main" });
      if (JSON.stringify(size.ok) === JSON.stringify({ width: 1000, height: 700 })) {
        break;
      }
      await sleep(100);
    }
    await check("close-main", "plugin:window|close", { label: "main" });
    await settle("windows", "plugin:window|get_all_windows", {}, ["live-alert", "live-call", "pill"]);
    await call("plugin:process|exit", { code: 0 });
  }
})();
