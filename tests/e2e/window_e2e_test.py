#!/usr/bin/env python3
"""The window and webview facilities through the real bridge, inside the test desktop: queries, refusals,
sizes beyond the monitor, and changes checked on the real X window (size, urgency hint, always-on-top,
visibility, maximise, centre, minimise, a window opened at run time, the print dialog).

    window_e2e_test.py VARNU_EXECUTABLE
"""

import json
import subprocess
import sys
from pathlib import Path

from e2e_support import Failures, e2e_workspace, results_by_name, wait_until, window_id

ACL = "Command {} not allowed by ACL"


def invalid(command, key, reason):
    return f"invalid args `{key}` for command `plugin:{command}`: {reason}"


def run(*command):
    return subprocess.run(list(command), capture_output=True, text=True, timeout=10).stdout


def geometry(wid):
    values = dict(line.split("=", 1) for line in run("xdotool", "getwindowgeometry", "--shell", wid).split()
                  if "=" in line)
    return {key: int(values.get(key, 0)) for key in ("X", "Y", "WIDTH", "HEIGHT")}


def absolute_origin(wid):
    # xdotool's own geometry counts the frame twice; xwininfo reports where the client area is.
    values = dict(line.strip().split(":", 1) for line in run("xwininfo", "-id", wid).splitlines()
                  if line.strip().startswith("Absolute upper-left"))
    return {"x": int(values.get("Absolute upper-left X", 0)), "y": int(values.get("Absolute upper-left Y", 0))}


def net_wm_state(wid):
    return run("xprop", "-id", wid, "_NET_WM_STATE")


def urgent(wid):
    return "urgency" in run("xprop", "-id", wid, "WM_HINTS").lower()


class Session:
    """The shell on the window pages, which go step by step: each step reports "step-<n>" and waits for the
    test to write go-<n>.json."""

    def __init__(self, pages, shell):
        self.pages = pages
        self.shell = shell

    def reached(self, name, window="main", timeout_s=60):
        return self.shell.reached(name, window, timeout_s)

    def results(self, window="main"):
        return results_by_name(self.shell.reports(), window)

    def go(self, step):
        (self.pages / f"go-{step}.json").write_text(json.dumps({"go": True}))


def check_step_1(session, failures):
    results = session.results()
    primary = results.get("primary", {}).get("ok") or {}
    expected = {
        "all-windows": {"ok": ["live-alert", "live-call", "main", "pill"]},
        "all-webviews": {"ok": [{"label": label, "windowLabel": label}
                                for label in ["live-alert", "live-call", "main", "pill"]]},
        "title": {"ok": "Varnu"},
        "title-pill": {"ok": "Varnu recording"},
        "visible": {"ok": True},
        "visible-pill": {"ok": False},
        "decorated-pill": {"ok": False},
        "resizable": {"ok": True},
        "maximizable-alert": {"ok": False},
        "minimizable": {"ok": True},
        "closable": {"ok": True},
        "enabled": {"ok": True},
        "fullscreen": {"ok": False},
        "on-top-pill": {"ok": True},
        "on-top": {"ok": False},
        "scale": {"ok": 1.0},
        "theme": {"ok": "light"},
        "current": {"ok": primary},
        "monitors": {"ok": [primary]},
        "monitor-at": {"ok": primary},
        "monitor-nowhere": {"ok": None},
        "unknown-label": {"err": "unknown window: nope"},
        "negative-size": {"err": invalid("window|set_size", "width", "expected a number from 1 to 32768")},
        "absurd-size": {"err": invalid("window|set_size", "width", "expected a number from 1 to 32768")},
        "size-kind": {"err": invalid("window|set_size", "width", "expected a number, found string")},
        "position-kind": {"err": invalid("window|set_position", "y", "expected a number, found array")},
        "attention-kind": {"err": invalid("window|request_user_attention", "type",
                                          "expected \"informational\", \"critical\" or null")},
        "on-top-kind": {"err": invalid("window|set_always_on_top", "alwaysOnTop",
                                       "expected a boolean, found string")},
        "badge": {"err": "badge counts are not supported on this platform"},
        "overlay": {"err": "taskbar overlay icons are not supported on this platform"},
        "set-title": {"err": ACL.format("plugin:window|set_title")},
        "maximize": {"err": ACL.format("plugin:window|maximize")},
        "set-size": {"ok": None},
        "set-position": {"ok": None},
        "attention": {"ok": None},
        "set-on-top": {"ok": None},
        "show-pill": {"ok": None},
        "inner-size": {"ok": {"width": 700, "height": 500}},
        "inner-size-physical": {"ok": {"width": 700, "height": 500}},
        "webview-size": {"ok": {"width": 700, "height": 500}},
        "webview-position": {"ok": {"x": 0, "y": 0}},
        "on-top-now": {"ok": True},
        "visible-pill-now": {"ok": True},
    }
    for name, answer in expected.items():
        failures.expect_equal(name, results.get(name), answer)
    failures.expect_equal("primary monitor geometry",
                          (primary.get("position"), primary.get("size"), primary.get("scaleFactor")),
                          ({"x": 0, "y": 0}, {"width": 1920, "height": 1080}, 1.0))
    area = primary.get("workArea", {}).get("size", {})
    for label, fitted in {"main": {"width": area.get("width"), "height": 600},
                          "pill": {"width": 300, "height": area.get("height")}}.items():
        failures.expect_equal(f"set_size beyond the work area of {label}", results.get(f"set-size-beyond-{label}"),
                              {"ok": None})
        failures.expect_equal(f"size beyond the work area of {label}", results.get(f"size-beyond-{label}"),
                              {"ok": fitted})
    cursor = results.get("cursor", {}).get("ok") or {}
    failures.expect(isinstance(cursor.get("x"), int) and isinstance(cursor.get("y"), int),
                    f"cursor: {results.get('cursor')!r}")

    main = window_id("Varnu")
    failures.expect(main is not None, "no visible window titled Varnu")
    if main:
        shown = geometry(main)
        failures.expect_equal("X window size", (shown["WIDTH"], shown["HEIGHT"]), (700, 500))
        failures.expect_equal("inner position", results.get("inner-position"),
                              {"ok": absolute_origin(main)})
        failures.expect_equal("outer position", results.get("outer-position"), {"ok": {"x": 50, "y": 60}})
        outer = results.get("outer-size", {}).get("ok") or {}
        failures.expect(outer.get("width", 0) >= 700 and outer.get("height", 0) > 500,
                        f"outer size with the frame: {outer!r}")
        failures.expect(urgent(main), "the urgency hint is not set")
        failures.expect("_NET_WM_STATE_ABOVE" in net_wm_state(main), "the window is not kept above")
    failures.expect(window_id("Varnu recording") is not None, "the pill window is not shown")
    return main


def check_step_2(session, failures, main):
    results = session.results()
    primary = results.get("primary", {}).get("ok") or {}
    expected = {
        "hide-pill": {"ok": None},
        "attention-off": {"ok": None},
        "set-off-top": {"ok": None},
        "toggle-maximize": {"ok": None},
        "maximized": {"ok": True},
        "restored": {"ok": False},
        "center": {"ok": None},
        "create-configured": {"err": invalid("window|create", "label", "\"pill\" belongs to a configured window")},
        "create-bad-label": {"err": invalid("webview|create_webview_window", "label",
                                            "a window label is 1 to 128 letters, digits and \"-\", \"/\", "
                                            "\":\", \"_\"")},
        "create-bad-url": {"err": invalid("window|create", "url",
                                          "only http and https URLs and front-end paths can be opened")},
        "create": {"ok": None},
        "create-again": {"err": invalid("window|create", "label", "a window labelled \"extra\" already exists")},
        "windows-with-extra": {"ok": ["extra", "live-alert", "live-call", "main", "pill"]},
    }
    for name, answer in expected.items():
        failures.expect_equal(name, results.get(name), answer)
    area = primary.get("workArea", {})
    size = results.get("centered-size", {}).get("ok") or {}
    position = results.get("centered-position", {}).get("ok") or {}
    if area and size and position:
        expected_x = area["position"]["x"] + (area["size"]["width"] - size["width"]) / 2
        expected_y = area["position"]["y"] + (area["size"]["height"] - size["height"]) / 2
        failures.expect(abs(position["x"] - expected_x) <= 1 and abs(position["y"] - expected_y) <= 1,
                        f"centred at {position!r} with size {size!r} in {area!r}")
    else:
        failures.expect(False, f"centre: {results.get('centered-position')!r} {results.get('centered-size')!r}")

    failures.expect(wait_until(lambda: window_id("Varnu recording") is None, 5), "the pill window is still shown")
    if main:
        failures.expect(not urgent(main), "the urgency hint is still set")
        failures.expect("_NET_WM_STATE_ABOVE" not in net_wm_state(main), "the window is still kept above")
    extra = wait_until(lambda: window_id("Extra window"), 10)
    failures.expect(extra is not None, "the window opened at run time is not shown")
    if extra:
        shown = geometry(extra)
        failures.expect_equal("extra window size", (shown["WIDTH"], shown["HEIGHT"]), (400, 300))
    failures.expect(session.reached("done", window="extra", timeout_s=30), "the extra window's page did not finish")
    extra_results = session.results("extra")
    for name, command in [("extra-close", "plugin:window|close"), ("extra-title", "plugin:window|title"),
                          ("extra-webview-size", "plugin:webview|webview_size")]:
        failures.expect_equal(name, extra_results.get(name), {"err": ACL.format(command)})


def check_step_3(session, failures, main):
    results = session.results()
    expected = {
        "focus": {"ok": None},
        "focused": {"ok": True},
        "focus-hidden": {"err": "window live-call is hidden: show it before focusing it"},
        "close-extra": {"ok": None},
        "windows-after-close": {"ok": ["live-alert", "live-call", "main", "pill"]},
        "devtools": {"ok": None},
        "devtools-off": {"ok": None},
    }
    for name, answer in expected.items():
        failures.expect_equal(name, results.get(name), answer)
    failures.expect(wait_until(lambda: window_id("Extra window", visible=False) is None, 5),
                    "the extra window still exists")
    if main:
        failures.expect_equal("active window", run("xdotool", "getactivewindow").strip(), main)
        run("xdotool", "windowminimize", "--sync", main)


def check_dragging(session, failures, main):
    if not main:
        return
    before = absolute_origin(main)
    run("xdotool", "mousemove", "--sync", str(before["x"] + 200), str(before["y"] + 200))
    run("xdotool", "mousedown", "1")
    failures.expect(session.reached("drag", timeout_s=10), "the page did not start dragging")
    failures.expect_equal("start dragging", session.results().get("drag"), {"ok": None})
    for step in range(1, 11):
        run("xdotool", "mousemove", "--sync", str(before["x"] + 200 + 10 * step), str(before["y"] + 200 + 5 * step))
        # The window manager moves the window after the pointer in its own time.
        followed = {"x": before["x"] + 10 * step, "y": before["y"] + 5 * step}
        wait_until(lambda: absolute_origin(main) == followed, 2)
    run("xdotool", "mouseup", "1")
    moved = wait_until(lambda: absolute_origin(main) != before and absolute_origin(main), 5)
    failures.expect_equal("window moved by the drag", moved and (moved["x"] - before["x"], moved["y"] - before["y"]),
                          (100, 50))


def main():
    executable = Path(sys.argv[1])
    failures = Failures()
    with e2e_workspace("window", writable_pages=True) as work:
        with work.running_shell(executable) as shell:
            session = Session(work.pages, shell)
            main_window = None
            if session.reached("step-1"):
                main_window = check_step_1(session, failures)
                session.go(1)
            else:
                failures.expect(False, "the page never reached step 1")
            if session.reached("step-2"):
                check_step_2(session, failures, main_window)
                session.go(2)
            if session.reached("step-3"):
                check_step_3(session, failures, main_window)
                session.go(3)
            if session.reached("step-4"):
                results = session.results()
                for name, answer in {"minimized": {"ok": True}, "unminimize": {"ok": None},
                                     "unminimized": {"ok": False}}.items():
                    failures.expect_equal(name, results.get(name), answer)
                failures.expect(window_id("Varnu") is not None, "the window is not back on screen")
                session.go(4)
            if session.reached("drag-ready"):
                check_dragging(session, failures, main_window)
            session.reached("step-5")
            session.go(5)
            dialog = wait_until(lambda: window_id("Print"), 30)
            failures.expect(dialog is not None, "no print dialog")
            if dialog:
                run("xdotool", "windowactivate", "--sync", dialog)
                run("xdotool", "key", "Escape")
            if session.reached("step-6", timeout_s=30):
                failures.expect_equal("print", session.results().get("print"), {"ok": None})
                session.go(6)
            failures.expect_equal("exit status", shell.exit_status(30), 0)
        missing = [name for name in ("step-1", "step-2", "step-3", "step-4", "step-5", "step-6")
                   if name not in session.results()]
        failures.expect(not missing, f"steps never reached: {missing}")
        if failures.messages:
            work.print_diagnostics(shell)
    failures.finish()


if __name__ == "__main__":
    main()
