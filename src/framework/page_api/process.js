// The process member of the page API: the application's own process.
// Each function passes its arguments to the command unchanged and returns the bridge's promise.
(() => {
  "use strict";
  const api = window.__TRELLIS__;
  if (!api) {
    return;
  }
  const invoke = (command, args) => api.core.invoke("plugin:process|" + command, args);
  api.process = Object.freeze({
    exit: (args) => invoke("exit", args),
    restart: (args) => invoke("restart", args),
  });
})();
