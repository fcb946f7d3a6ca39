#!/usr/bin/env python3
"""Window commands on windows that are not on screen, through the real bridge inside the test desktop: what
a command answers null for has happened by the time the window is shown (checked on the X window), and the
getters tell the truth meanwhile. One row a command and a window state: never shown, hidden after it was
shown, holding its print dialog, printing. The rows run in order in one shell, and the last one closes the
last windows while they are hidden: the shell ends with status 0 and writes the window state.

    window_hidden_e2e_test.py VARNU_EXECUTABLE
"""

import json
import os
import shutil
import subprocess
import sys
import time
from collections import namedtuple
from pathlib import Path

from e2e_support import Failures, e2e_workspace, pdf_pages, results_by_name, wait_until, window_id, xdotool
from session_end_support import DOCUMENTS, choose_print_to_file, give_the_desktop_a_documents_folder
from window_e2e_test import net_wm_state, run, urgent

STATE_FILE = Path(os.environ.get("XDG_CONFIG_HOME", "")) / "ai.tarnwell.app" / ".window-state.json"
NULL = {"ok": None}
# The window manager places, maps and decorates windows in its own time.
SETTLE_S = 1.5
# A page long enough that its print is still running when the window closes at its start.
PRINTED_PAGES = 150


def step(command, expect=NULL, **args):
    """A call the driving page makes and waits for; `expect` is its answer (None: not checked)."""
    return {"command": f"plugin:{command}", "args": args, "expect": expect}


def settled(command, value, **args):
    """A query the driving page repeats until it answers `value` (5 s at most)."""
    return dict(step(command, {"ok": value}, **args), until=value)


def background(command, expect=NULL, **args):
    """A call whose answer the driving page does not wait for."""
    return dict(step(command, expect, **args), background=True)


def on_print(command, expect=NULL, **args):
    """A call the driving page makes, without waiting for its answer, as soon as another page begins to be
    printed."""
    return dict(background(command, expect, **args), onprint=True)


def pause(ms):
    return {"sleep": ms}


def client_area(wid):
    values = dict(line.strip().split(":", 1) for line in run("xwininfo", "-id", wid).splitlines()
                  if ":" in line)
    return tuple(int(values.get(key, 0)) for key in
                 ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))


def cardinals(text):
    return [int(value) for value in text.split("=", 1)[-1].split(",") if value.strip().isdigit()]


def frame(wid):
    """The window manager's frame around the X window: x, y, width, height, and its borders' widths."""
    x, y, width, height = client_area(wid)
    left, right, top, bottom = (cardinals(run("xprop", "-id", wid, "_NET_FRAME_EXTENTS")) + [0] * 4)[:4]
    return {"x": x - left, "y": y - top, "width": width + left + right, "height": height + top + bottom,
            "borders": (left + right, top + bottom)}


def work_area():
    x, y, width, height = (cardinals(run("xprop", "-root", "_NET_WORKAREA")) + [0] * 4)[:4]
    return {"x": x, "y": y, "width": width, "height": height}


def x_window_exists(wid):
    return wid is not None and subprocess.run(["xwininfo", "-id", wid], capture_output=True,
                                              timeout=10).returncode == 0


def maximized_on_x(wid):
    return "_NET_WM_STATE_MAXIMIZED" in net_wm_state(wid)


# What the test checks on the desktop once a row's calls have run.


def shown_urgent(context, title):
    wid = wait_until(lambda: window_id(title), 10)
    context.expect(wid is not None, f"no window titled {title} on screen")
    context.expect(wid and wait_until(lambda: urgent(wid), 3), "WM_HINTS carries no urgency")


def shown_not_maximized(context, title):
    wid = wait_until(lambda: window_id(title), 10)
    context.expect(wid is not None, f"no window titled {title} on screen")
    if wid:
        time.sleep(SETTLE_S)
        context.expect(not maximized_on_x(wid), f"shown maximised: {net_wm_state(wid).strip()}")


def shown_fullscreen(context, title):
    wid = wait_until(lambda: window_id(title), 10)
    context.expect(wid is not None, f"no window titled {title} on screen")
    context.expect(wid and wait_until(lambda: "_NET_WM_STATE_FULLSCREEN" in net_wm_state(wid), 5),
                   f"not shown fullscreen: {wid and net_wm_state(wid).strip()}")


def shown_at(context, title, x, y):
    wid = wait_until(lambda: window_id(title), 10)
    context.expect(wid is not None, f"no window titled {title} on screen")
    if wid:
        placed = lambda: (frame(wid)["x"], frame(wid)["y"])
        wait_until(lambda: placed() == (x, y), 5)
        context.expect_equal("frame on X", placed(), (x, y))


def shown_placed(context, title, x, y, width, height):
    """The window's frame stands at x, y around a content of width × height."""
    wid = wait_until(lambda: window_id(title), 10)
    context.expect(wid is not None, f"no window titled {title} on screen")
    if wid:
        placed = lambda: (frame(wid)["x"], frame(wid)["y"], *client_area(wid)[2:])
        wait_until(lambda: placed() == (x, y, width, height), 5)
        context.expect_equal("frame and content on X", placed(), (x, y, width, height))


def shown_centred(context, title):
    wid = wait_until(lambda: window_id(title), 10)
    context.expect(wid is not None, f"no window titled {title} on screen")
    if not wid:
        return
    area = work_area()

    def off_centre():
        shown = frame(wid)
        return (shown["x"] + shown["width"] / 2 - (area["x"] + area["width"] / 2),
                shown["y"] + shown["height"] / 2 - (area["y"] + area["height"] / 2))

    # The window's size without its frame is all a hidden window knows of itself: it is centred by that.
    borders = frame(wid)["borders"]
    within = lambda: all(abs(offset) <= border / 2 + 1 for offset, border in zip(off_centre(), borders))
    context.expect(wait_until(within, 5), f"frame {frame(wid)} is not centred in the work area {area}")


def no_toolkit_criticals(context):
    """A toolkit call on a window that has no surface yet prints a CRITICAL line and answers nothing."""
    lines = [line for line in context.work.shell_stderr().splitlines() if "-CRITICAL **" in line]
    context.expect_equal("toolkit CRITICAL lines on stderr", lines, [])


def closed_with_its_dialog(context):
    main, dialog = context.seen.get("main"), context.seen.get("dialog")
    gone = wait_until(lambda: not x_window_exists(main) and not x_window_exists(dialog), 5)
    context.expect(gone, "the X window of main or of its print dialog is still there")
    # A print, had the dialog been answered with Print, starts with this report while the page is still there.
    context.expect(not context.reported("beforeprint", "main"), "the page was printed")
    context.expect_equal("printed", printed_files(), [])
    context.expect(context.shell.process.poll() is None, "the shell ended")
    if x_window_exists(dialog):
        # Left open: cancelled here so that the rows after this one can run.
        xdotool("windowactivate", "--sync", dialog)
        xdotool("key", "Escape")


def ended_with_the_state_written(context):
    context.expect_equal("exit status", context.shell.exit_status(15), 0)
    saved = json.loads(STATE_FILE.read_text()).get("main", {}) if STATE_FILE.exists() else {}
    # Where main stood when it closed.
    context.expect_equal("saved position of main", (saved.get("x"), saved.get("y")), (50, 60))


def printed_files():
    return sorted(path.name for path in DOCUMENTS.iterdir())


def print_call(context):
    """The name of the row's print call."""
    return next(step["name"] for step in context.steps if step["command"] == "plugin:webview|print")


def print_call_unanswered(context):
    context.expect(not context.reported(print_call(context), context.driver),
                   "the print call was answered while its dialog was open")


def print_dialog_open(context):
    context.seen["main"] = window_id("Varnu")
    context.seen["dialog"] = wait_until(lambda: window_id("Print"), 30)
    context.expect(context.seen["main"] and context.seen["dialog"], "main or its print dialog is not on screen")


def print_to_file_chosen(context):
    """Chooses the desktop's only printer, so that the dialog would print if answered with Print."""
    dialog = wait_until(lambda: window_id("Print"), 30)
    chosen = dialog and choose_print_to_file(dialog)
    context.expect(chosen, "the print dialog never showed its printer chosen")
    print_call_unanswered(context)


def documents_gone(context):
    """Takes away the folder the dialog prints into, so that the print cannot write its file."""
    shutil.rmtree(DOCUMENTS)


def failed_with_a_reason(context):
    answer = print_answer(context) or {}
    context.expect(answer.get("err", "").startswith("the print failed: "), f"answered {answer}")


def loaded(label):
    """Waits until the page of the window `label` runs the test's calls."""
    return lambda context: context.expect(context.pages.run(label, [pause(1)]),
                                          f"the page of {label} never loaded")


def print_pressed(context):
    dialog = window_id("Print")
    context.expect(dialog is not None, "no print dialog")
    if dialog:
        xdotool("windowactivate", "--sync", dialog)
        xdotool("key", "Return")


def print_answer(context):
    name = print_call(context)
    answered = context.shell.reached(name, context.driver, timeout_s=60)
    context.expect(answered, "the print call was never answered")
    return results_by_name(context.shell.reports(), context.driver).get(name)


def printed_whole(context):
    print_answer(context)
    context.expect(context.reported("beforeprint", "printed"), "the page was not printed")
    files = printed_files()
    context.expect_equal("printed", len(files), 1)
    if len(files) == 1:
        context.expect_equal("pages in the file", pdf_pages(DOCUMENTS / files[0]), PRINTED_PAGES)


# driver: the window whose page makes the calls; steps: its calls, and what the test waits for between them
# on the desktop; check: what the test then checks on the desktop.
Row = namedtuple("Row", "command window state driver steps check")

ROWS = [
    Row("request_user_attention critical, then show", "live-alert", "never shown", "main",
        [step("window|request_user_attention", label="live-alert", type="critical"),
         step("window|show", label="live-alert")],
        lambda context: shown_urgent(context, "Incoming Varnu Live")),
    Row("internal_toggle_maximize twice, then show", "live-call", "never shown", "main",
        [step("window|internal_toggle_maximize", label="live-call"),
         step("window|is_maximized", {"ok": True}, label="live-call"),
         step("window|internal_toggle_maximize", label="live-call"),
         step("window|is_maximized", {"ok": False}, label="live-call"),
         step("window|show", label="live-call")],
        lambda context: shown_not_maximized(context, "Varnu Live")),
    # Opened hidden, it takes the fullscreen state the file keeps for its label.
    Row("restored fullscreen, then show", "later", "never shown", "main",
        [step("window|create", label="later", url="/?view=later", title="Varnu later", visible=False),
         step("window|is_fullscreen", {"ok": True}, label="later"),
         step("window|show", label="later"),
         lambda context: shown_fullscreen(context, "Varnu later"),
         step("window|close", label="later")],
        None),
    # Opened hidden at a place of its own, which the toolkit keeps until its first show.
    Row("outer_position and inner_position, then show", "placed (opened at run time at 240, 180)",
        "never shown", "main",
        [step("window|create", label="placed", url="/?view=placed", title="Placed", visible=False,
              x=240, y=180),
         step("window|outer_position", {"ok": {"x": 240, "y": 180}}, label="placed"),
         step("window|inner_position", {"ok": {"x": 240, "y": 180}}, label="placed"),
         step("window|show", label="placed"),
         lambda context: shown_at(context, "Placed", 240, 180),
         step("window|close", label="placed")],
        no_toolkit_criticals),
    Row("set_position 50, 60, then show", "main", "hidden after shown", "main",
        [step("window|hide", label="main"),
         step("window|set_position", label="main", x=50, y=60),
         step("window|outer_position", {"ok": {"x": 50, "y": 60}}, label="main"),
         step("window|show", label="main")],
        lambda context: shown_at(context, "Varnu", 50, 60)),
    Row("center, then show", "live-alert", "hidden after shown (at 10, 10)", "main",
        [step("window|set_position", label="live-alert", x=10, y=10),
         settled("window|outer_position", {"x": 10, "y": 10}, label="live-alert"),
         step("window|hide", label="live-alert"),
         step("window|center", label="live-alert"),
         step("window|show", label="live-alert")],
        lambda context: shown_centred(context, "Incoming Varnu Live")),
    Row("internal_toggle_maximize, then show", "main", "maximised, then hidden", "main",
        [step("window|internal_toggle_maximize", label="main"),
         settled("window|is_maximized", True, label="main"),
         step("window|hide", label="main"),
         pause(500),
         step("window|is_maximized", {"ok": True}, label="main"),
         step("window|internal_toggle_maximize", label="main"),
         step("window|is_maximized", {"ok": False}, label="main"),
         step("window|show", label="main")],
        lambda context: shown_not_maximized(context, "Varnu")),
    # Shown maximised, it comes back to the size set meanwhile once un-maximised.
    Row("set_size 700, 500, then show and un-maximise", "main", "maximised, then hidden", "main",
        [step("window|internal_toggle_maximize", label="main"),
         settled("window|is_maximized", True, label="main"),
         step("window|hide", label="main"),
         step("window|set_size", label="main", width=700, height=500),
         step("window|inner_size", {"ok": {"width": 700, "height": 500}}, label="main"),
         step("window|show", label="main"),
         settled("window|is_maximized", True, label="main"),
         step("window|internal_toggle_maximize", label="main"),
         settled("window|is_maximized", False, label="main")],
        lambda context: shown_placed(context, "Varnu", 50, 60, 700, 500)),
    Row("close", "pill", "never shown", "main",
        [step("window|close", label="pill"),
         pause(1000),
         step("window|get_all_windows", {"ok": ["live-alert", "live-call", "main"]}),
         step("window|show", {"err": "unknown window: pill"}, label="pill")],
        None),
    # Called from another window's page, which outlives main to tell the print call's answer.
    Row("close", "main", "print dialog open, its printer chosen", "live-call",
        [background("webview|print", label="main"),
         print_dialog_open,
         print_to_file_chosen,
         step("window|close", label="main"),
         pause(1000),
         step("window|get_all_windows", {"ok": ["live-alert", "live-call"]})],
        closed_with_its_dialog),
    # The close comes as the page begins to be printed: the print runs to its end and is answered then.
    Row("close", "printed (opened at run time)", f"printing {PRINTED_PAGES} pages to a file", "live-call",
        [step("window|create", label="printed", url=f"/?view=printed&pages={PRINTED_PAGES}", title="Printed"),
         loaded("printed"),
         background("webview|print", label="printed"),
         print_to_file_chosen,
         on_print("window|close", label="printed"),
         print_pressed,
         printed_whole,
         step("window|get_all_windows", {"ok": ["live-alert", "live-call"]})],
        None),
    # A print that cannot write its file is answered with the reason.
    Row("print", "unprinted (opened at run time)", "its file's folder gone", "live-call",
        [step("window|create", label="unprinted", url="/?view=unprinted", title="Unprinted"),
         loaded("unprinted"),
         background("webview|print", None, label="unprinted"),
         print_to_file_chosen,
         documents_gone,
         print_pressed,
         failed_with_a_reason,
         step("window|close", label="unprinted")],
        None),
    Row("close the last two windows, the caller's own last", "live-alert, live-call", "hidden after shown",
        "live-call",
        [step("window|hide", label="live-alert"),
         step("window|hide", label="live-call"),
         step("window|close", label="live-alert"),
         step("window|get_all_windows", {"ok": ["live-call"]}),
         background("window|close", None, label="live-call")],
        ended_with_the_state_written),
]


class RowContext:
    """What a row's checks see: the shell and its stderr, the pages' reports, and the failures, named after the
    row."""

    def __init__(self, name, driver, work, shell, pages, failures):
        self.name = name
        self.driver = driver
        self.work = work
        self.shell = shell
        self.pages = pages
        self.failures = failures
        self.seen = {}  # X windows a check looks at again later
        self.steps = []  # the driver's calls handed over so far, named

    def expect(self, condition, message):
        self.failures.expect(condition, f"{self.name}: {message}")

    def expect_equal(self, what, actual, expected):
        self.failures.expect_equal(f"{self.name}: {what}", actual, expected)

    def reported(self, name, window):
        return name in results_by_name(self.shell.reports(), window)


class Pages:
    """Hands batches of steps to the pages (/batch-<view>-<n>.json) and waits until a page has run one."""

    def __init__(self, folder, shell):
        self.folder = folder
        self.shell = shell
        self.batches = {}

    def run(self, view, steps):
        if not steps:
            return True
        n = self.batches.get(view, 0)
        self.batches[view] = n + 1
        (self.folder / f"batch-{view}-{n}.json").write_text(json.dumps(steps))
        return self.shell.reached(f"batch-{n}", view, timeout_s=60)


def run_row(index, row, pages, context):
    steps = context.steps
    batch = []
    for item in row.steps:
        if callable(item):
            context.expect(pages.run(row.driver, batch), "the page did not run its calls")
            batch = []
            item(context)
            continue
        named = dict(item, name=f"{index}.{len(steps)}")
        steps.append(named)
        batch.append(named)
    context.expect(pages.run(row.driver, batch), "the page did not run its calls")
    if row.check:
        row.check(context)
    for named in steps:
        if named.get("expect") is None:
            continue
        if named.get("background"):
            context.shell.reached(named["name"], row.driver, timeout_s=10)
        answer = results_by_name(context.shell.reports(), row.driver).get(named["name"])
        context.expect_equal(f"{named['command']} {json.dumps(named['args'])}", answer, named["expect"])


def main():
    executable = Path(sys.argv[1])
    failures = Failures()
    give_the_desktop_a_documents_folder()
    STATE_FILE.parent.mkdir(parents=True, exist_ok=True)
    STATE_FILE.write_text(json.dumps({"later": {
        "width": 400, "height": 300, "x": 100, "y": 100, "prev_x": 100, "prev_y": 100, "maximized": False,
        "visible": False, "decorated": True, "fullscreen": True}}))
    with e2e_workspace("window-hidden", writable_pages=True) as work:
        with work.running_shell(executable) as shell:
            pages = Pages(work.pages, shell)
            for index, row in enumerate(ROWS):
                name = f"{row.command} on {row.window} ({row.state})"
                before = len(failures.messages)
                run_row(index, row, pages, RowContext(name, row.driver, work, shell, pages, failures))
                print(f"row {index + 1} {'ok' if len(failures.messages) == before else 'FAIL'}: {name}")
        if failures.messages:
            work.print_diagnostics(shell)
    failures.finish()


if __name__ == "__main__":
    main()
