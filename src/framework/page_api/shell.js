// The shell member of the page API: opening URLs with the user's programs.
// Each function passes its arguments to the command unchanged and returns the bridge's promise.
(() => {
  "use strict";
  const api = window.__TRELLIS__;
  if (!api) {
    return;
  }
  const invoke = (command, args) => api.core.invoke("plugin:shell|" + command, args);
  api.shell = Object.freeze({
    open: (args) => invoke("open", args),
  });
})();
