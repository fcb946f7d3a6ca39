// Drives the window and webview facilities through the real bridge in steps: after each step it reports
// "step-<n>" and waits for the test to check the real window and write /go-<n>.json.
(async () => {
  const { view, report, call, check, sleep, settle } = window.e2e;
  const waitForGo = async (step) => {
    await report(`step-${step}`, {});
    for (;;) {
      try {
        const response = await fetch(`/go-${step}.json`, { cache: "no-store" });
        const go = await response.json();
        if (go.go) {
          return go;
        }
      } catch (error) {
        // Not there yet: the server answers its index page.
      }
      await sleep(100);
    }
  };

  if (!window.__TRELLIS__) {
    return;
  }
  if (view === "extra") {
    // A window opened at run time: no facility command is granted to it.
    await check("extra-close", "plugin:window|close");
    await check("extra-title", "plugin:window|title");
    await check("extra-webview-size", "plugin:webview|webview_size");
    await report("done", {});
    return;
  }
  if (view !== "main") {
    return;
  }

  // Step 1: queries, refusals, and changes the test checks on the real window.
  await check("all-windows", "plugin:window|get_all_windows");
  await check("all-webviews", "plugin:webview|get_all_webviews");
  await check("title", "plugin:window|title");
  await check("title-pill", "plugin:window|title", { label: "pill" });
  await check("visible", "plugin:window|is_visible");
  await check("visible-pill", "plugin:window|is_visible", { label: "pill" });
  await check("decorated-pill", "plugin:window|is_decorated", { label: "pill" });
  await check("resizable", "plugin:window|is_resizable");
  await check("maximizable-alert", "plugin:window|is_maximizable", { label: "live-alert" });
  await check("minimizable", "plugin:window|is_minimizable");
  await check("closable", "plugin:window|is_closable");
  await check("enabled", "plugin:window|is_enabled");
  await check("fullscreen", "plugin:window|is_fullscreen");
  await check("on-top-pill", "plugin:window|is_always_on_top", { label: "pill" });
  await check("on-top", "plugin:window|is_always_on_top");
  await check("scale", "plugin:window|scale_factor");
  await check("theme", "plugin:window|theme");
  await check("primary", "plugin:window|primary_monitor");
  await check("current", "plugin:window|current_monitor");
  await check("monitors", "plugin:window|available_monitors");
  await check("monitor-at", "plugin:window|monitor_from_point", { x: 100, y: 100 });
  await check("monitor-nowhere", "plugin:window|monitor_from_point", { x: -30000, y: -30000 });
  await check("cursor", "plugin:window|cursor_position");
  await check("unknown-label", "plugin:window|set_size", { label: "nope", width: 10, height: 10 });
  await check("negative-size", "plugin:window|set_size", { width: -5, height: 10 });
  await check("absurd-size", "plugin:window|set_size", { width: 100000, height: 10 });
  await check("size-kind", "plugin:window|set_size", { width: "wide", height: 10 });
  await check("position-kind", "plugin:window|set_position", { x: 1, y: [] });
  await check("attention-kind", "plugin:window|request_user_attention", { type: "loud" });
  await check("on-top-kind", "plugin:window|set_always_on_top", { alwaysOnTop: "yes" });
  await check("badge", "plugin:window|set_badge_count", { count: 3 });
  await check("overlay", "plugin:window|set_overlay_icon", { icon: null });
  await check("set-title", "plugin:window|set_title", { title: "x" });
  await check("maximize", "plugin:window|maximize");
  // Larger than the monitor: a window on screen comes out no larger than its work area.
  const workArea = (await call("plugin:window|primary_monitor")).ok.workArea.size;
  const beyond = [
    ["main", 4000, 600],
    ["pill", 300, 3000],
  ];
  for (const [label, width, height] of beyond) {
    await call("plugin:window|show", { label });
    await check(`set-size-beyond-${label}`, "plugin:window|set_size", { label, width, height });
    const fitted = { height: Math.min(height, workArea.height), width: Math.min(width, workArea.width) };
    await settle(`size-beyond-${label}`, "plugin:window|inner_size", { label }, fitted);
  }
  await check("set-size", "plugin:window|set_size", { width: 700, height: 500 });
  await check("set-position", "plugin:window|set_position", { x: 50, y: 60 });
  await check("attention", "plugin:window|request_user_attention", { type: "critical" });
  await check("set-on-top", "plugin:window|set_always_on_top", { alwaysOnTop: true });
  await check("show-pill", "plugin:window|show", { label: "pill" });
  await settle("inner-size", "plugin:window|inner_size", {}, { width: 700, height: 500 });
  await check("inner-size-physical", "plugin:window|inner_size", { unit: "physical" });
  await check("webview-size", "plugin:webview|webview_size");
  await check("webview-position", "plugin:webview|webview_position");
  await settle("on-top-now", "plugin:window|is_always_on_top", {}, true);
  await check("visible-pill-now", "plugin:window|is_visible", { label: "pill" });
  await check("inner-position", "plugin:window|inner_position");
  await check("outer-position", "plugin:window|outer_position");
  await check("outer-size", "plugin:window|outer_size");
  await waitForGo(1);

  // Step 2: undo step 1, maximise and restore, centre, open a window at run time.
  await check("hide-pill", "plugin:window|hide", { label: "pill" });
  await check("attention-off", "plugin:window|request_user_attention", { type: null });
  await check("set-off-top", "plugin:window|set_always_on_top", { alwaysOnTop: false });
  await check("toggle-maximize", "plugin:window|internal_toggle_maximize");
  await settle("maximized", "plugin:window|is_maximized", {}, true);
  await check("toggle-maximize-again", "plugin:window|internal_toggle_maximize");
  await settle("restored", "plugin:window|is_maximized", {}, false);
  // The window manager applies a restore in its own time: centre the window once it stands still.
  let previous;
  for (let i = 0; i < 30; i += 1) {
    const now = JSON.stringify([await call("plugin:window|outer_position"), await call("plugin:window|outer_size")]);
    if (now === previous) {
      break;
    }
    previous = now;
    await sleep(200);
  }
  await check("center", "plugin:window|center");
  const area = (await call("plugin:window|primary_monitor")).ok.workArea;
  let position;
  let size;
  for (let i = 0; i < 30; i += 1) {
    await sleep(100);
    position = await call("plugin:window|outer_position");
    size = await call("plugin:window|outer_size");
    const x = area.position.x + (area.size.width - size.ok.width) / 2;
    const y = area.position.y + (area.size.height - size.ok.height) / 2;
    if (Math.abs(position.ok.x - x) <= 1 && Math.abs(position.ok.y - y) <= 1) {
      break;
    }
  }
  await report("centered-position", position);
  await report("centered-size", size);
  await check("create-configured", "plugin:window|create", { label: "pill" });
  await check("create-bad-label", "plugin:webview|create_webview_window", { label: "bad label!" });
  await check("create-bad-url", "plugin:window|create", { label: "extra", url: "file:///etc/passwd" });
  await check("create", "plugin:window|create", {
    label: "extra",
    url: "/?view=extra",
    title: "Extra window",
    width: 400,
    height: 300,
  });
  await check("create-again", "plugin:window|create", { label: "extra" });
  await check("windows-with-extra", "plugin:window|get_all_windows");
  await waitForGo(2);

  // Step 3: focus back, then the test minimises this window and this page brings it back.
  await check("focus", "plugin:window|set_focus");
  await settle("focused", "plugin:window|is_focused", {}, true);
  await check("focus-hidden", "plugin:window|set_focus", { label: "live-call" });
  await check("close-extra", "plugin:window|close", { label: "extra" });
  await check("windows-after-close", "plugin:window|get_all_windows");
  await check("devtools", "plugin:webview|internal_toggle_devtools");
  await check("devtools-off", "plugin:webview|internal_toggle_devtools");
  await waitForGo(3);

  await settle("minimized", "plugin:window|is_minimized", {}, true);
  await check("unminimize", "plugin:window|unminimize");
  await settle("unminimized", "plugin:window|is_minimized", {}, false);
  await waitForGo(4);

  // Step 5: the test presses the mouse button on the page, which starts moving the window; the test moves
  // the pointer and releases the button.
  const dragged = new Promise((resolve) => {
    document.addEventListener("mousedown", async () => resolve(await call("plugin:window|start_dragging")), {
      once: true,
    });
  });
  await report("drag-ready", {});
  await report("drag", await dragged);
  await waitForGo(5);

  // Step 6: the print dialog, which the test closes.
  await check("print", "plugin:webview|print");
  await waitForGo(6);
  await check("exit", "plugin:process|exit", { code: 0 });
})();
