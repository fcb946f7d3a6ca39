// Drives the shell, deep-link, process, notification, updater and window-state facilities through the real
// bridge and reports every answer to the test server. Exits through the process facility when the test
// says so (it writes /go.json once it has moved and resized the window).
(async () => {
  const { view, report, call, check } = window.e2e;

  if (view !== "main" || !window.__TRELLIS__) {
    return;
  }

  await check("deep-link", "plugin:deep-link|get_current");
  await check("deep-link-register", "plugin:deep-link|register", { scheme: "varnu" });
  await check("open-https", "plugin:shell|open", { url: "https://example.org/e2e-shell-open?a=1&b=$(id)" });
  await check("open-file", "plugin:shell|open", { url: "file:///etc/passwd" });
  await check("shell-execute", "plugin:shell|execute", { program: "sh" });
  await check("permission", "plugin:notification|is_permission_granted");
  await check("notify", "plugin:notification|notify", { title: "e2e notification", body: "from the page" });
  await check("active", "plugin:notification|get_active");
  await check("channels", "plugin:notification|list_channels");
  await check("native-notification", "show_native_notification", { title: "e2e native", body: "body" });
  await check("updater-check", "plugin:updater|check");
  await check("window-state-filename", "plugin:window-state|filename");
  await check("exit-bad-code", "plugin:process|exit", { code: "seven" });
  await report("ready", {});

  for (;;) {
    try {
      const go = await (await fetch("/go.json", { cache: "no-store" })).json();
      if (go.exit !== undefined) {
        await report("exiting", {});
        await call("plugin:process|exit", { code: go.exit });
        return;
      }
    } catch (error) {
      // Not there yet: the server answers its index page.
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
})();
