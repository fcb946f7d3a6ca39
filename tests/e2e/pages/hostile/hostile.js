// A page of the front end turned hostile: addresses with a stray "%", frames that navigate on their own,
// windows toward outside hosts and addresses with hidden characters. Reports every answer to the test server.
(async () => {
  const { view, report, check } = window.e2e;
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  if (!window.__TRELLIS__) {
    await report("no-api", {});
    return;
  }
  const clickLink = (href) => {
    const link = document.createElement("a");
    link.href = href;
    link.textContent = href;
    document.body.appendChild(link);
    link.click();
  };

  // Links with a stray "%" that the user clicks: to the browser, and the page stays.
  if (view === "pill") {
    clickLink("http://127.0.0.2:8081/link%zz");
    await pause(500);
    await report("after-link", { href: location.href });
    return;
  }
  if (view === "live-alert") {
    clickLink("http://127.0.0.2:8081/offer?discount=50%");
    await pause(500);
    await report("after-link", { href: location.href });
    return;
  }
  if (view === "live-call") {
    location.href = "http://127.0.0.2:8081/top%zz";
    await pause(1000);
    await report("after-script-navigation", { href: location.href });
    return;
  }
  if (view !== "main") {
    return;
  }

  // The page's own address with a stray "%" must not cost it its commands.
  history.replaceState(null, "", "/?q=100%");
  await check("own-address-with-percent", "meeting_window_capture_supported");
  history.replaceState(null, "", "/");

  // Windows toward an outside host: refused, and nothing created.
  await check("window-create-outside", "plugin:window|create", {
    label: "outside-window",
    url: "https://example.org/new-window",
  });
  await check("webview-create-outside", "plugin:webview|create_webview_window", {
    label: "outside-webview",
    url: "https://example.org/new-webview",
  });
  await check("windows-after-create", "plugin:window|get_all_windows");

  // Addresses the desktop must never be handed.
  const opens = {
    "open-c1": "https://example.org/\u0085",
    "open-bidi": "https://example.org/\u202egpj.exe",
    "open-zero-width": "https://exa\u200bmple.org/",
    "open-soft-hyphen": "https://exa\u00admple.org/",
    "open-line-separator": "https://example.org/\u2028",
    "open-isolate": "https://example.org/\u2066x\u2069",
    "open-empty-host": "https://@/",
    "open-big-port": "https://example.org:65536/",
  };
  for (const [name, url] of Object.entries(opens)) {
    await check(name, "plugin:shell|open", { url });
  }

  // Frames that navigate to outside hosts on their own open nothing.
  const addFrame = (src) => {
    const frame = document.createElement("iframe");
    frame.src = src;
    document.body.appendChild(frame);
    return frame;
  };
  addFrame("http://127.0.0.2:8081/framed");
  addFrame("/frame-nav.html");
  await pause(2000);

  // A link in a frame that the user clicks still opens.
  const linkFrame = addFrame("/frame-link.html");
  linkFrame.style = "position: fixed; left: 0; top: 0; width: 300px; height: 200px; border: 0; z-index: 10";
  await report("await-click", {});
})();
