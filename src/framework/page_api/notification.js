// The notification member of the page API: desktop notifications.
// Each function passes its arguments to the command unchanged and returns the bridge's promise.
(() => {
  "use strict";
  const api = window.__TRELLIS__;
  if (!api) {
    return;
  }
  const invoke = (command, args) => api.core.invoke("plugin:notification|" + command, args);
  api.notification = Object.freeze({
    isPermissionGranted: (args) => invoke("is_permission_granted", args),
    requestPermission: (args) => invoke("request_permission", args),
    notify: (args) => invoke("notify", args),
    registerActionTypes: (args) => invoke("register_action_types", args),
    registerListener: (args) => invoke("register_listener", args),
    cancel: (args) => invoke("cancel", args),
    getPending: (args) => invoke("get_pending", args),
    removeActive: (args) => invoke("remove_active", args),
    getActive: (args) => invoke("get_active", args),
    checkPermissions: (args) => invoke("check_permissions", args),
    show: (args) => invoke("show", args),
    batch: (args) => invoke("batch", args),
    listChannels: (args) => invoke("list_channels", args),
    deleteChannel: (args) => invoke("delete_channel", args),
    createChannel: (args) => invoke("create_channel", args),
    permissionState: (args) => invoke("permission_state", args),
  });
})();
