// The deepLink member of the page API: the deep link the application was started with.
// Each function passes its arguments to the command unchanged and returns the bridge's promise.
(() => {
  "use strict";
  const api = window.__TRELLIS__;
  if (!api) {
    return;
  }
  const invoke = (command, args) => api.core.invoke("plugin:deep-link|" + command, args);
  api.deepLink = Object.freeze({
    getCurrent: (args) => invoke("get_current", args),
  });
})();
