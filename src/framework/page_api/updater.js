// The updater member of the page API: checking for, downloading and installing updates.
// Each function passes its arguments to the command unchanged and returns the bridge's promise.
(() => {
  "use strict";
  const api = window.__TRELLIS__;
  if (!api) {
    return;
  }
  const invoke = (command, args) => api.core.invoke("plugin:updater|" + command, args);
  api.updater = Object.freeze({
    check: (args) => invoke("check", args),
    download: (args) => invoke("download", args),
    install: (args) => invoke("install", args),
    downloadAndInstall: (args) => invoke("download_and_install", args),
  });
})();
