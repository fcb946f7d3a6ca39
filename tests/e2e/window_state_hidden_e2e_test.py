#!/usr/bin/env python3
"""The window-state file through the real shell, inside the test desktop, for a window hidden at the exit: it
keeps the place it will be shown at again, one row a way of leaving it there; one hidden maximised or
fullscreen keeps the normal place it answers and comes back to, however the page moved it. One group of rows
a run, so that each run stays well within its time under load.

    window_state_hidden_e2e_test.py VARNU_EXECUTABLE hidden|placed|shown
"""

import json
import os
import signal
import sys
from collections import namedtuple
from pathlib import Path

from e2e_support import Failures, e2e_workspace, main_window, wait_until, xdotool
from window_hidden_e2e_test import Pages, Row, RowContext, background, client_area, frame, run_row, settled, \
    step
from window_state_e2e_test import STATE_FILE, saved_state, state


def placed(wid):
    """Where the window manager shows the X window: its frame's corner and its content's size."""
    return frame(wid)["x"], frame(wid)["y"], *client_area(wid)[2:]


def moved_by_the_user_to(x, y):
    """The user moves main to x, y and makes it 900 × 600, through the window manager."""

    def move(context):
        wid = wait_until(main_window, 20)
        context.expect(wid is not None, "main is not on screen")
        if wid:
            xdotool("windowmove", wid, str(x), str(y))
            xdotool("windowsize", wid, "900", "600")
            context.expect(wait_until(lambda: placed(wid) == (x, y, 900, 600), 5), f"main stands at {placed(wid)}")

    return move


moved_by_the_user = moved_by_the_user_to(100, 50)


def window_manager_of_this_desktop():
    """The window manager's process: the openbox whose display is this desktop's, as others may run beside."""
    for entry in Path("/proc").iterdir():
        try:
            if not entry.name.isdigit() or (entry / "comm").read_text().strip() != "openbox":
                continue
            environment = (entry / "environ").read_bytes().split(b"\0")
        except OSError:
            continue
        if f"DISPLAY={os.environ['DISPLAY']}".encode() in environment:
            return int(entry.name)
    return None


def window_manager_held(held):
    """Stops the window manager (`held`) or lets it go on: stopped, it handles nothing, as one too busy to take
    back a window the page hid before the page's next calls."""

    def hold(context):
        pid = window_manager_of_this_desktop()
        context.expect(pid is not None, "the desktop's window manager is not found")
        if pid:
            os.kill(pid, signal.SIGSTOP if held else signal.SIGCONT)

    return hold


# Each row starts the shell with the file `saved` (None: no file); main's page makes the row's calls, the
# last of which ends the shell. `kept` is what the file then keeps for the window `label`; `shown_at`, where
# the next start puts main; `unmaximised_at`, the frame's corner and the content's size once main, back
# maximised at the next start, is un-maximised by its page (None: not checked).
HiddenAtExit = namedtuple("HiddenAtExit", "name saved steps kept shown_at unmaximised_at label",
                          defaults=(None, "main"))

# The user moves and resizes main and maximises it; the page hides it.
MAXIMISED_THEN_HIDDEN = [moved_by_the_user,
                         step("window|internal_toggle_maximize"),
                         settled("window|is_maximized", True),
                         step("window|hide")]

# The groups of rows, one a run: a window hidden at the exit however it got there; one the page placed while
# it was hidden maximised or fullscreen; one opened hidden at run time, and one shown again.
HIDDEN_AT_EXIT = {"hidden": [
    HiddenAtExit("moved by the user, then hidden", None,
                 [moved_by_the_user,
                  settled("window|outer_position", {"x": 100, "y": 50}),
                  step("window|hide"),
                  step("window|outer_position", {"ok": {"x": 100, "y": 50}}),
                  step("window|inner_position", {"ok": {"x": 100, "y": 50}})],
                 state(900, 600, 100, 50, 100, 50, False, visible=False), (100, 50)),
    HiddenAtExit("hidden, then set_position 300, 200", None,
                 [moved_by_the_user,
                  step("window|hide"),
                  step("window|set_position", x=300, y=200),
                  step("window|outer_position", {"ok": {"x": 300, "y": 200}})],
                 state(900, 600, 300, 200, 300, 200, False, visible=False), None),
    # Centred on the screen, which has no panels.
    HiddenAtExit("hidden, then centred", None,
                 [moved_by_the_user,
                  step("window|hide"),
                  step("window|center")],
                 state(900, 600, 510, 240, 510, 240, False, visible=False), None),
    HiddenAtExit("maximised, then hidden", None,
                 [*MAXIMISED_THEN_HIDDEN,
                  step("window|is_maximized", {"ok": True})],
                 state(900, 600, 100, 50, 100, 50, True, visible=False), None),
    HiddenAtExit("maximised, hidden, then unmaximised", None,
                 [*MAXIMISED_THEN_HIDDEN,
                  step("window|internal_toggle_maximize"),
                  step("window|outer_position", {"ok": {"x": 100, "y": 50}})],
                 state(900, 600, 100, 50, 100, 50, False, visible=False), None),
    HiddenAtExit("restored fullscreen, then hidden",
                 {"main": state(900, 600, 100, 50, 100, 50, False, fullscreen=True)},
                 [settled("window|is_fullscreen", True),
                  step("window|hide"),
                  step("window|is_fullscreen", {"ok": True})],
                 state(900, 600, 100, 50, 100, 50, False, visible=False, fullscreen=True), None),
], "placed": [
    # The page moves the normal place of a window hidden maximised or fullscreen: the place it answers is where
    # the window comes back to once un-maximised, in this run as in the next.
    HiddenAtExit("maximised, hidden, then set_position 300, 200", None,
                 [*MAXIMISED_THEN_HIDDEN,
                  step("window|set_position", x=300, y=200),
                  step("window|outer_position", {"ok": {"x": 300, "y": 200}}),
                  step("window|is_maximized", {"ok": True})],
                 state(900, 600, 300, 200, 300, 200, True, visible=False), None, (300, 200, 900, 600)),
    HiddenAtExit("restored fullscreen, hidden, then set_position 200, 150",
                 {"main": state(900, 600, 100, 50, 100, 50, False, fullscreen=True)},
                 [settled("window|is_fullscreen", True),
                  step("window|hide"),
                  step("window|set_position", x=200, y=150),
                  step("window|outer_position", {"ok": {"x": 200, "y": 150}}),
                  step("window|is_fullscreen", {"ok": True})],
                 state(900, 600, 200, 150, 200, 150, False, visible=False, fullscreen=True), None),
    HiddenAtExit("maximised, hidden, then set_size 700, 500", None,
                 [*MAXIMISED_THEN_HIDDEN,
                  step("window|set_size", width=700, height=500),
                  step("window|inner_size", {"ok": {"width": 700, "height": 500}}),
                  step("window|outer_position", {"ok": {"x": 100, "y": 50}})],
                 state(700, 500, 100, 50, 100, 50, True, visible=False), None, (100, 50, 700, 500)),
    HiddenAtExit("maximised, hidden, then centred", None,
                 [*MAXIMISED_THEN_HIDDEN,
                  step("window|center"),
                  step("window|outer_position", {"ok": {"x": 510, "y": 240}})],
                 state(900, 600, 510, 240, 510, 240, True, visible=False), None, (510, 240, 900, 600)),
    # The window manager gives a window it no longer shows its normal size back, and moves it as asked, in
    # its own time: when busy, after the page's next calls.
    HiddenAtExit("maximised, hidden while the window manager is busy, then centred", None,
                 [*MAXIMISED_THEN_HIDDEN[:-1],
                  window_manager_held(True),
                  step("window|hide"),
                  step("window|center"),
                  step("window|outer_position", {"ok": {"x": 510, "y": 240}}),
                  window_manager_held(False)],
                 state(900, 600, 510, 240, 510, 240, True, visible=False), None, (510, 240, 900, 600)),
], "shown": [
    # Opened hidden at run time, at a place of its own, and never shown.
    HiddenAtExit("opened hidden at 240, 180, maximised, then set_position 300, 200", None,
                 [step("window|create", label="placed", url="/?view=placed", title="Placed", visible=False,
                       x=240, y=180, width=500, height=400),
                  step("window|internal_toggle_maximize", label="placed"),
                  step("window|is_maximized", {"ok": True}, label="placed"),
                  step("window|set_position", label="placed", x=300, y=200),
                  step("window|outer_position", {"ok": {"x": 300, "y": 200}}, label="placed")],
                 state(500, 400, 300, 200, 300, 200, True, visible=False), None, label="placed"),
    # Shown again, it comes back maximised over that place.
    HiddenAtExit("maximised, hidden, set_position 300, 200, then shown", None,
                 [*MAXIMISED_THEN_HIDDEN,
                  step("window|set_position", x=300, y=200),
                  step("window|show"),
                  settled("window|is_maximized", True)],
                 state(900, 600, 300, 200, 300, 200, True), None, (300, 200, 900, 600)),
    # Shown again, un-maximised, moved and maximised by the user: the page's earlier move is not kept.
    HiddenAtExit("maximised, hidden, set_position 300, 200, shown, then moved and maximised by the user", None,
                 [*MAXIMISED_THEN_HIDDEN,
                  step("window|set_position", x=300, y=200),
                  step("window|show"),
                  settled("window|is_maximized", True),
                  step("window|internal_toggle_maximize"),
                  settled("window|is_maximized", False),
                  moved_by_the_user_to(400, 300),
                  step("window|internal_toggle_maximize"),
                  settled("window|is_maximized", True)],
                 state(900, 600, 400, 300, 400, 300, True), None, (400, 300, 900, 600)),
]}


def run_hidden_at_exit(executable, row, failures):
    with e2e_workspace("window-hidden", writable_pages=True) as work:
        STATE_FILE.unlink(missing_ok=True)
        if row.saved:
            STATE_FILE.write_text(json.dumps(row.saved))
        with work.running_shell(executable) as shell:
            pages = Pages(work.pages, shell)
            context = RowContext(row.name, "main", work, shell, pages, failures)
            run_row(0, Row(row.name, "main", "hidden at the exit", "main", row.steps, None), pages, context)
            # The shell may end before the page reports the batch done.
            pages.run("main", [dict(background("process|exit", None, code=0), name="exit")])
            context.expect_equal("exit status", shell.exit_status(15), 0)
        failures.expect_equal(f"{row.name}: saved", saved_state(row.label), row.kept)
        if not row.shown_at and not row.unmaximised_at:
            return
        for batch in work.pages.glob("batch-*.json"):
            batch.unlink()
        with work.running_shell(executable) as shell:
            wid = wait_until(main_window, 20)
            if row.shown_at:
                corner = lambda: wid and (frame(wid)["x"], frame(wid)["y"])
                wait_until(lambda: corner() == row.shown_at, 5)
                failures.expect_equal(f"{row.name}: next start's frame on X", corner(), row.shown_at)
            if row.unmaximised_at:
                pages = Pages(work.pages, shell)
                context = RowContext(f"{row.name}: next start", "main", work, shell, pages, failures)
                unmaximised = [settled("window|is_maximized", True),
                               step("window|internal_toggle_maximize"),
                               settled("window|is_maximized", False)]
                run_row(1, Row(row.name, "main", "next start", "main", unmaximised, None), pages, context)
                wait_until(lambda: wid and placed(wid) == row.unmaximised_at, 5)
                context.expect_equal("un-maximised on X", wid and placed(wid), row.unmaximised_at)


def main():
    executable = Path(sys.argv[1])
    failures = Failures()
    for row in HIDDEN_AT_EXIT[sys.argv[2]]:
        before = len(failures.messages)
        run_hidden_at_exit(executable, row, failures)
        print(f"{'ok' if len(failures.messages) == before else 'FAIL'}: {row.name}")
    failures.finish()


if __name__ == "__main__":
    main()
