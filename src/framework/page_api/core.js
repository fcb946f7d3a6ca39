// The pages' global API object and its core: command calls over the bridge, and events.
// The bridge is a custom scheme called with fetch: the engine, not the page, tells the application which
// origin the calling document has. The facility scripts that follow add their own members to the object.
(() => {
  "use strict";
  if (window.__TRELLIS__) {
    return;
  }

  // Taken now, before the page's own scripts run and could replace them.
  const nativeFetch = window.fetch.bind(window);
  const stringify = JSON.stringify;
  const encodeName = encodeURIComponent;

  const endpoint = "trellis-ipc://localhost/";
  // The command name travels as the marker's value: a path would lose names such as "." to normalisation.
  const invokeAddress = endpoint + "invoke";
  const marker = "Trellis-Invoke";
  const bytesType = "application/octet-stream";
  const maxPayloadBytes = 64 * 1024 * 1024;
  // Replaced by the application with the hosts whose links stay in the page (a JSON array), or left null.
  const linkHosts = /*@trellis-link-hosts@*/ null;

  const message = (error) => (error && typeof error.message === "string" ? error.message : String(error));

  function encodeArguments(args) {
    if (args === undefined) {
      return { type: "application/json", body: "{}" };
    }
    if (args instanceof ArrayBuffer) {
      return { type: bytesType, body: args };
    }
    if (ArrayBuffer.isView(args)) {
      return { type: bytesType, body: new Uint8Array(args.buffer, args.byteOffset, args.byteLength) };
    }
    const text = stringify(args);
    return { type: "application/json", body: text === undefined ? "null" : text };
  }

  const payloadSize = (body) => (typeof body === "string" ? body.length : body.byteLength);

  async function invoke(command, args) {
    if (typeof command !== "string") {
      throw "malformed bridge message: the command name must be a string";
    }
    let request;
    try {
      const { type, body } = encodeArguments(args);
      if (payloadSize(body) >= maxPayloadBytes) {
        throw "payload too large: the limit is 64 MiB";
      }
      request = {
        method: "POST",
        headers: { [marker]: encodeName(command), "Content-Type": type },
        body,
        cache: "no-store",
        credentials: "omit",
      };
    } catch (error) {
      throw typeof error === "string" ? error : "malformed bridge message: " + message(error);
    }
    let answer;
    try {
      const response = await nativeFetch(invokeAddress, request);
      if (response.ok && response.headers.get("Content-Type") === bytesType) {
        return new Uint8Array(await response.arrayBuffer());
      }
      answer = await response.json();
    } catch (error) {
      throw "bridge unavailable: " + message(error);
    }
    if (answer && Object.prototype.hasOwnProperty.call(answer, "err")) {
      throw answer.err;
    }
    return answer ? answer.ok : null;
  }

  // Events: handlers live here; the application learns only which event names this page listens for.
  const handlers = new Map(); // id -> { event, handler }
  let nextHandlerId = 1;

  function unlisten(event, id) {
    handlers.delete(id);
    return invoke("plugin:event|unlisten", { event, eventId: id });
  }

  async function listen(event, handler) {
    if (typeof handler !== "function") {
      throw "invalid args `handler` for command `plugin:event|listen`: not a function";
    }
    const id = nextHandlerId++;
    // Registered before the application knows: an event sent right after the answer finds it.
    handlers.set(id, { event, handler });
    try {
      await invoke("plugin:event|listen", { event, handler: id });
    } catch (error) {
      handlers.delete(id);
      throw error;
    }
    return () => unlisten(event, id);
  }

  // Taken now, like fetch above: the application sends each event as the JSON text of [event, payload].
  const parse = JSON.parse;

  function deliver(message) {
    const [event, payload] = parse(message);
    for (const [id, entry] of handlers) {
      if (entry.event !== event) {
        continue;
      }
      try {
        entry.handler({ event, id, payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  const api = {
    core: Object.freeze({ invoke }),
    event: Object.freeze({
      listen,
      emit: (event, payload) => invoke("plugin:event|emit", { event, payload }),
      emitTo: (target, event, payload) => invoke("plugin:event|emit_to", { target, event, payload }),
      __deliver: deliver,
    }),
  };
  Object.defineProperty(window, "__TRELLIS__", { value: api, writable: false, configurable: false });

  // The engine opens a connection for a link click before the navigation is decided, even when the decision
  // then refuses it. So clicks on links to other hosts are cancelled here and handed to the application,
  // which puts them to its navigation hooks as if the navigation had been asked for.
  if (!Array.isArray(linkHosts)) {
    return;
  }
  function onLinkClick(event) {
    if (event.defaultPrevented || !(event.target instanceof Element)) {
      return;
    }
    const anchor = event.target.closest("a[href], area[href]");
    if (!anchor) {
      return;
    }
    let url;
    try {
      url = new URL(anchor.href, document.baseURI);
    } catch {
      return;
    }
    if ((url.protocol !== "http:" && url.protocol !== "https:") || linkHosts.includes(url.hostname)) {
      return;
    }
    event.preventDefault();
    nativeFetch(endpoint + "__trellis/link", {
      method: "POST",
      headers: { [marker]: "1", "Content-Type": "text/plain" },
      body: url.href,
      cache: "no-store",
      credentials: "omit",
    }).catch(() => {});
  }
  document.addEventListener("click", onLinkClick, true);
  document.addEventListener("auxclick", onLinkClick, true);
})();
