// Gives the main window a size of its own and reports "ready" once the window has it; the test then ends
// the shell as a desktop does.
(async () => {
  const { view, report, call } = window.e2e;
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
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  await report("ready", { resized, size });
})();
