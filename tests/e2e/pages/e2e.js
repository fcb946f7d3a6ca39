// What every e2e page shares: the view of its window, calls that answer {ok} or {err} instead of throwing,
// and reports to the test server, which the e2e test asserts on.
window.e2e = (() => {
  const view = new URLSearchParams(location.search).get("view") || "main";
  const report = (name, result, extra = {}) =>
    fetch("/report", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ window: view, ...extra, name, result }),
    });
  const call = async (command, args) => {
    try {
      return { ok: await window.__TRELLIS__.core.invoke(command, args) };
    } catch (error) {
      return { err: typeof error === "string" ? error : String(error && error.message) };
    }
  };
  const check = async (name, command, args) => {
    const answer = await call(command, args);
    await report(name, answer);
    return answer;
  };
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  // Polls a query until it answers `expected` (the window manager answers asynchronously); reports and
  // answers the last answer.
  const settle = async (name, command, args, expected) => {
    let result;
    for (let i = 0; i < 50; i += 1) {
      result = await call(command, args);
      if (JSON.stringify(result.ok) === JSON.stringify(expected)) {
        break;
      }
      await sleep(100);
    }
    await report(name, result);
    return result;
  };
  // Makes the page print as `pages` pages, one line of text each.
  const printAs = (pages) => {
    for (let page = 1; page <= pages; page += 1) {
      const sheet = document.createElement("p");
      sheet.textContent = `page ${page} of ${pages}`;
      sheet.style.breakAfter = page < pages ? "page" : "auto";
      document.body.append(sheet);
    }
  };
  return Object.freeze({ view, report, call, check, sleep, settle, printAs });
})();
