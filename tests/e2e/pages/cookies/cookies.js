// Reports "ready" on every load with the cookies it finds: those the page can read, and those the server
// sees, the HttpOnly ones among them. When the test writes /then.json ({"round": tag, "call": command}), the
// page sets four cookies valued with the round's tag, its own and the server's, each once with an expiry and
// once for the session only, and stores the tag in localStorage; it reports "set" with what it then finds,
// and calls the command, when there is one.
(async () => {
  const { view, report, call, sleep } = window.e2e;
  if (!window.__TRELLIS__ || view !== "main") {
    return;
  }
  const found = async () => {
    const server = await (await fetch("/cookies", { cache: "no-store" })).json();
    return { page: document.cookie, server: server.cookie };
  };
  await report("ready", await found());
  let done;
  for (;;) {
    let then;
    try {
      then = await (await fetch("/then.json", { cache: "no-store" })).json();
    } catch (error) {
      // Not there yet: the server answers its index page.
    }
    if (then && then.round && then.round !== done) {
      done = then.round;
      const tag = encodeURIComponent(then.round);
      document.cookie = `page_kept=${tag}; max-age=86400; path=/`;
      document.cookie = `page_session=${tag}; path=/`;
      await fetch(`/set-cookie?name=server_kept&value=${tag}&max-age=86400`, { cache: "no-store" });
      await fetch(`/set-cookie?name=server_session&value=${tag}`, { cache: "no-store" });
      localStorage.setItem("e2e-round", then.round);
      await report("set", { round: then.round, ...(await found()) });
      if (then.call) {
        await report("answered", await call(then.call));
      }
    }
    await sleep(100);
  }
})();
