// The windowState member of the page API. The application saves and restores window state by itself and
// grants the pages none of this facility's commands, so the member is empty; it exists so that pages can
// tell the facility is present.
(() => {
  "use strict";
  const api = window.__TRELLIS__;
  if (!api) {
    return;
  }
  api.windowState = Object.freeze({});
})();
