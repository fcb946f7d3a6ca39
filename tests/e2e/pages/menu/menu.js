// Drives the menu, app, path, image, resources and tray facilities through the real bridge and reports
// every answer to the test server. The main page builds a Help menu whose items the test activates from
// the desktop; it then reloads once to show that its resources went with the old page.
(async () => {
  const { view, report, call, check } = window.e2e;
  const canvasBytes = async (type) => {
    const canvas = document.createElement("canvas");
    canvas.width = 3;
    canvas.height = 2;
    const context = canvas.getContext("2d");
    context.fillStyle = "#ff0000";
    context.fillRect(0, 0, 3, 2);
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, type));
    return new Uint8Array(await blob.arrayBuffer());
  };

  if (view !== "main" || !window.__TRELLIS__) {
    return;
  }

  if (sessionStorage.getItem("menu-e2e-rid")) {
    // The page after the reload: what the first page created is gone.
    const rid = Number(sessionStorage.getItem("menu-e2e-rid"));
    await check("after-reload-text", "plugin:menu|text", { rid });
    const item = await check("popup-item", "plugin:menu|new", { kind: "MenuItem", options: { text: "Popped up" } });
    const menu = await call("plugin:menu|new", { kind: "Submenu", options: { text: "Popup", items: [item.ok[0]] } });
    await check("popup", "plugin:menu|popup", { rid: menu.ok[0], at: { x: 40, y: 60 } });
    await check("popup-of-an-item", "plugin:menu|popup", { rid: item.ok[0] });
    await report("reloaded", {});
    return;
  }

  // app
  for (const command of ["version", "name", "identifier", "trellis_version", "bundle_type"]) {
    await check("app-" + command, "plugin:app|" + command);
  }
  await check("app-register-listener", "plugin:app|register_listener", { event: "backButton", handler: 1 });

  // path
  const appData = await check("path-app-data", "plugin:path|resolve_directory", { directory: "appData" });
  await check("path-app-config-file", "plugin:path|resolve_directory", { directory: "appConfig", path: "a/b.json" });
  await check("path-escape", "plugin:path|resolve_directory", { directory: "appConfig", path: "../../.bashrc" });
  await check("path-join", "plugin:path|join", { paths: ["/a", "b", "../c.txt"] });
  await check("path-extname", "plugin:path|extname", { path: "/a/c.txt" });

  // image
  const png = await check("image-png", "plugin:image|from_bytes", await canvasBytes("image/png"));
  await check("image-png-size", "plugin:image|size", { rid: png.ok });
  const pixels = await call("plugin:image|rgba", { rid: png.ok });
  await report("image-png-first-pixel", {
    ok: pixels.ok && Array.from(pixels.ok.slice(0, 4)),
    length: pixels.ok && pixels.ok.length,
    bytes: pixels.ok instanceof Uint8Array,
    err: pixels.err,
  });
  const jpeg = await check("image-jpeg", "plugin:image|from_bytes", await canvasBytes("image/jpeg"));
  await check("image-jpeg-size", "plugin:image|size", { rid: jpeg.ok });
  await check("image-not-an-image", "plugin:image|from_bytes", new TextEncoder().encode("<svg></svg>"));
  await check("image-truncated", "plugin:image|from_bytes", (await canvasBytes("image/png")).slice(0, 40));
  const fixture = async (name) => new Uint8Array(await (await fetch(name, { cache: "no-store" })).arrayBuffer());
  await check("image-rows-missing", "plugin:image|from_bytes", await fixture("/rows-missing.png"));
  await check("image-claims-huge", "plugin:image|from_bytes", await fixture("/claims-20000x20000.png"));
  const fromPath = await check("image-from-path", "plugin:image|from_path", { path: appData.ok + "/e2e-icon.png" });
  await check("image-from-path-size", "plugin:image|size", { rid: fromPath.ok });
  await check("resources-close", "plugin:resources|close", { rid: jpeg.ok });
  await check("image-after-close", "plugin:image|size", { rid: jpeg.ok });

  // menu
  const item = async (id, text, extra = {}) =>
    (await call("plugin:menu|new", { kind: "MenuItem", options: { id, text, ...extra } })).ok[0];
  const guides = await item("help_guides", "Guides", { accelerator: "CmdOrCtrl+Shift+G" });
  const downloads = await item("help_downloads", "Downloads");
  const cheatsheet = await item("help_cheatsheet", "Cheat sheet", { accelerator: "CmdOrCtrl+Shift+K" });
  const icon = (await call("plugin:menu|new", { kind: "IconMenuItem", options: { id: "with-icon", text: "Icon", icon: png.ok } })).ok[0];
  const beta = (await call("plugin:menu|new", {
    kind: "CheckMenuItem", options: { id: "beta", text: "Beta", checked: false, accelerator: "CmdOrCtrl+Shift+B" },
  })).ok[0];
  const help = (await call("plugin:menu|new", { kind: "Submenu", options: { id: "help", text: "Help" } })).ok[0];
  await check("menu-append", "plugin:menu|append", {
    rid: help, kind: "Submenu",
    items: [[guides, "MenuItem"], [downloads, "MenuItem"], [cheatsheet, "MenuItem"], [icon, "IconMenuItem"],
      [beta, "CheckMenuItem"]],
  });
  const bar = (await call("plugin:menu|new", { kind: "Menu", options: { id: "menu-bar" } })).ok[0];
  await check("menu-bar-append", "plugin:menu|append", { rid: bar, kind: "Menu", items: [[help, "Submenu"]] });
  const heightBefore = window.innerHeight;
  await check("menu-set-window-menu", "plugin:menu|set_as_window_menu", { rid: bar, kind: "Menu", window: "main" });
  // The page gives up its room to the menu bar in the toolkit's own time.
  for (let tries = 0; tries < 50 && window.innerHeight >= heightBefore; ++tries) {
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  await report("menu-bar-height", { before: heightBefore, after: window.innerHeight });
  await check("menu-items", "plugin:menu|items", { rid: help, kind: "Submenu" });
  await check("menu-get", "plugin:menu|get", { rid: bar, kind: "Menu", id: "help_downloads" });
  await check("menu-set-text", "plugin:menu|set_text", { rid: downloads, kind: "MenuItem", text: "Downloads…" });
  await check("menu-text", "plugin:menu|text", { rid: downloads, kind: "MenuItem" });
  await check("menu-nsapp", "plugin:menu|set_as_help_menu_for_nsapp", { rid: help, kind: "Submenu" });
  await check("menu-wrong-kind", "plugin:menu|set_as_window_menu", { rid: help, kind: "Submenu" });
  await check("menu-huge-text", "plugin:menu|set_text", { rid: guides, text: "x".repeat(100000) });
  await check("menu-default", "plugin:menu|create_default");
  await check("tray-new", "plugin:tray|new", { id: "tray" });
  sessionStorage.setItem("menu-e2e-rid", String(guides));
  await report("ready", {});

  let checkedReported = false;
  for (;;) {
    try {
      const go = await (await fetch("/go.json", { cache: "no-store" })).json();
      if (go.check && !checkedReported) {
        checkedReported = true;
        // The accelerator's key press may still be on its way: give it a few seconds to land.
        for (let tries = 0; tries < 50 && !(await call("plugin:menu|is_checked", { rid: beta })).ok; ++tries) {
          await new Promise((resolve) => setTimeout(resolve, 100));
        }
        await check("beta-checked", "plugin:menu|is_checked", { rid: beta });
      }
      if (go.reload) {
        location.reload();
        return;
      }
    } catch (error) {
      // Not there yet: the server answers its index page.
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
})();
