// The demo front end: every application command, and the facility commands a front end needs, called
// through the page API, each with its answer or its rejection text on the page.
"use strict";

const api = window.__TRELLIS__;
const $ = (id) => document.getElementById(id);

// "/" opens the main window; the hidden windows open "/?view=LABEL".
const windowLabel = new URLSearchParams(location.search).get("view") || "main";
const hiddenWindows = ["pill", "live-alert", "live-call"];

const eventKinds = [
  "start", "stop", "pause", "resume", "recording", "heartbeat", "blur", "focus", "chunk_saved",
  "capture_error", "storage_error", "pill_show_requested", "pill_hide_requested",
];

const helpItems = [
  { id: "help_guides", text: "Guides" },
  { id: "help_downloads", text: "Downloads" },
  { id: "help_cheatsheet", text: "Cheat sheet" },
];

// A rejection carries the error text, as a string or as an Error's message.
function errorText(error) {
  if (typeof error === "string") return error;
  if (error && typeof error.message === "string") return error.message;
  return String(error);
}

function summary(value) {
  const text = value === undefined ? "undefined" : JSON.stringify(value);
  return text.length > 160 ? text.slice(0, 160) + "…" : text;
}

function show(output, kind, text) {
  output.className = kind;
  output.textContent = text;
}

function logCall(command, kind, text) {
  const item = document.createElement("li");
  item.className = kind;
  item.textContent = command + (kind === "ok" ? " → " : " ✗ ") + text;
  $("call-log").prepend(item);
}

// Calls a command and shows its answer or rejection text in `output` and in the call log.
async function call(command, args, output) {
  try {
    if (!api) throw "the page API is not available: open this page inside the shell";
    const value = await api.core.invoke(command, args);
    show(output, "ok", summary(value));
    logCall(command, "ok", summary(value));
    return { ok: true, value };
  } catch (error) {
    const text = errorText(error);
    show(output, "error", text);
    logCall(command, "error", text);
    return { ok: false, error: text };
  }
}

function on(id, handler) {
  $(id).addEventListener("click", handler);
}

function newUuid() {
  if (crypto.randomUUID) return crypto.randomUUID();
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (byte) => byte.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

// Diagnostics journal

function setUpJournal() {
  const output = $("journal-result");
  const userId = () => $("user-id").value;
  $("user-id").value = newUuid();
  $("recording-id").value = newUuid();
  on("new-user", () => ($("user-id").value = newUuid()));
  on("new-recording", () => ($("recording-id").value = newUuid()));
  for (const kind of eventKinds) $("event-kind").append(new Option(kind, kind));

  on("journal-append", () => {
    const chunks = $("event-chunks").value;
    const event = { at: Date.now(), kind: $("event-kind").value, recordingId: $("recording-id").value };
    if (chunks !== "") event.chunks = Number(chunks);
    call("recording_diagnostics_append", { userId: userId(), event }, output);
  });
  on("journal-read", async () => {
    const answer = await call("recording_diagnostics_read", { userId: userId() }, output);
    if (!answer.ok) return;
    showEntries(answer.value);
    const count = answer.value.length;
    show(output, "ok", `${count} ${count === 1 ? "entry" : "entries"}`);
  });
  on("journal-clear", () => call("recording_diagnostics_clear", { userId: userId() }, output));
  on("journal-enable", () => call("recording_diagnostics_enable", { userId: userId() }, output));
  on("journal-detach", () => call("recording_diagnostics_detach", { userId: userId() }, output));
}

function showEntries(entries) {
  const body = $("journal-entries").tBodies[0];
  body.replaceChildren();
  const shown = (value) => (value === null || value === undefined ? "–" : String(value));
  const time = (at) => {
    const date = new Date(at);
    return Number.isNaN(date.getTime()) ? at : date.toISOString();
  };
  for (const entry of Array.isArray(entries) ? entries : []) {
    const { event } = entry;
    const row = body.insertRow();
    const cells = [
      time(event.at), event.kind, event.recordingId, event.chunks, event.code,
      event.processId, event.pillVisible, entry.shellVersion, entry.runtimeVersion, entry.osVersion,
    ];
    for (const value of cells) row.insertCell().textContent = shown(value);
  }
}

// System audio

function base64Bytes(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// Root mean square of 16-bit little-endian samples, as a fraction of full scale.
function rms(bytes) {
  const samples = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const count = Math.floor(bytes.byteLength / 2);
  let sum = 0;
  for (let i = 0; i < count; ++i) {
    const sample = samples.getInt16(i * 2, true) / 32768;
    sum += sample * sample;
  }
  return count ? Math.sqrt(sum / count) : 0;
}

function setUpAudio() {
  const output = $("audio-result");
  on("audio-supported", () => call("system_audio_supported", undefined, output));
  on("audio-reason", () => call("system_audio_reason", undefined, output));
  on("audio-permission", () => call("request_system_audio_permission", undefined, output));
  on("audio-start", () => call("start_system_audio_capture", undefined, output));
  on("audio-stop", async () => {
    const answer = await call("stop_system_audio_capture", undefined, output);
    if (answer.ok) $("audio-level").style.width = "0";
  });

  let frames = 0;
  function onFrame({ payload }) {
    let level;
    try {
      const bytes = base64Bytes(payload.pcm);
      level = rms(bytes);
      frames += 1;
      const db = level > 0 ? 20 * Math.log10(level) : -Infinity;
      // -60 dBFS and below show as empty.
      $("audio-level").style.width = `${Math.max(0, Math.min(100, ((db + 60) / 60) * 100))}%`;
      $("audio-frames").textContent =
        `${frames} frames · last: ${bytes.byteLength / 2} samples at ${payload.sampleRate} Hz, ` +
        `RMS ${level.toFixed(4)} (${Number.isFinite(db) ? db.toFixed(1) : "-∞"} dBFS)`;
    } catch (error) {
      $("audio-frames").textContent = "undecodable frame: " + errorText(error);
    }
  }
  if (!api) return;
  api.event.listen("system-audio-frame", onFrame).catch((error) => {
    show(output, "error", "listen failed: " + errorText(error));
    logCall("listen system-audio-frame", "error", errorText(error));
  });
}

// Meeting window capture

function setUpCapture() {
  const output = $("capture-result");
  const image = $("capture-image");
  on("capture-supported", () => call("meeting_window_capture_supported", undefined, output));
  on("capture-take", async () => {
    image.hidden = true;
    const answer = await call("capture_meeting_window", undefined, output);
    if (!answer.ok) return;
    const { png, non_black: nonBlack } = answer.value;
    const figure = typeof nonBlack === "number" ? nonBlack.toFixed(4) : String(nonBlack);
    image.onload = () => show(output, "ok", `non_black ${figure} · ${image.naturalWidth}×${image.naturalHeight} PNG`);
    image.onerror = () => show(output, "error", `non_black ${figure} · the PNG does not decode`);
    image.src = "data:image/png;base64," + png;
    image.hidden = false;
  });
}

// Notification

function setUpNotification() {
  on("notification-show", () =>
    call("show_native_notification", { title: $("notification-title").value, body: $("notification-body").value },
      $("notification-result")));
}

// Help menu. The menu facility's resources: `new` answers the new menu's or item's resource id, `append`
// adds items (by resource id) to a menu, and a menu is shown as a window's menu bar or popped up. Choosing an
// item sends its id to the shell, which opens the matching help page in the system browser.

let helpMenu = null;

async function buildHelpMenu(output) {
  const step = async (command, args) => {
    const answer = await call("plugin:menu|" + command, args, output);
    if (!answer.ok) throw new Error(`${command}: ${answer.error}`);
    return Array.isArray(answer.value) ? answer.value[0] : answer.value;
  };
  try {
    const items = [];
    for (const item of helpItems) items.push(await step("new", { kind: "MenuItem", options: item }));
    const submenu = await step("new", { kind: "Submenu", options: { id: "help", text: "Help" } });
    await step("append", { rid: submenu, kind: "Submenu", items: items.map((rid) => [rid, "MenuItem"]) });
    const menuBar = await step("new", { kind: "Menu", options: { id: "menu-bar" } });
    await step("append", { rid: menuBar, kind: "Menu", items: [[submenu, "Submenu"]] });
    await step("set_as_window_menu", { rid: menuBar, kind: "Menu", window: windowLabel });
    helpMenu = submenu;
    show(output, "ok", "Help menu built: choose an item in the window's menu bar");
  } catch (error) {
    show(output, "error", errorText(error));
  }
}

function setUpHelp() {
  const output = $("help-result");
  on("help-build", () => buildHelpMenu(output));
  on("help-popup", () => {
    if (helpMenu === null) {
      show(output, "error", "build the Help menu first");
      return;
    }
    call("plugin:menu|popup", { rid: helpMenu, kind: "Submenu", window: windowLabel, at: null }, output);
  });
}

// Windows

function setUpWindows() {
  const output = $("windows-result");
  for (const label of hiddenWindows) {
    for (const command of ["show", "hide"]) {
      const button = document.createElement("button");
      button.textContent = `${command} ${label}`;
      button.addEventListener("click", () => call("plugin:window|" + command, { label }, output));
      $("window-buttons").append(button);
    }
  }
}

// The process exits as it does at the end of a session: the window state is saved, audio capture stops.
function quit(output) {
  call("plugin:process|exit", { code: 0 }, output);
}

function start() {
  $("window-label").textContent = windowLabel;
  $("bridge-state").textContent = api ? "ready" : "missing";
  if (windowLabel !== "main") {
    document.body.classList.add("side");
    $("side-view").hidden = false;
    $("side-label").textContent = windowLabel;
    on("side-hide", () => call("plugin:window|hide", { label: windowLabel }, $("side-result")));
    on("side-quit", () => quit($("side-result")));
    return;
  }
  $("main-view").hidden = false;
  on("quit", () => quit($("quit-result")));
  setUpJournal();
  setUpAudio();
  setUpCapture();
  setUpNotification();
  setUpHelp();
  setUpWindows();
}

start();
