#!/usr/bin/env python3
"""The end of a session, inside the test desktop: the signals a desktop or a terminal sends end the shell as
its own exit does, with the window state written and exit status 0, also when a second signal follows at
once (a desktop ending a session sends SIGTERM and then SIGHUP), when the signal comes during start-up, and
during a restart's exit (the restart becomes a plain exit). The print, the signals to the whole process group
and the hung page have tests of their own (session_end_*_e2e_test.py).

    session_end_e2e_test.py VARNU_EXECUTABLE SLOW_START_MODULE
"""

import json
import os
import signal
import sys
import time
from pathlib import Path

from e2e_support import reported, wait_until
from session_end_support import (SAVED_BY_THE_PAGE, STATE_FILE, run_session_end_rows, saved_size, send,
                                 shell_calling, wait_closely)

# (name, signals sent one after the other, pause between them in seconds)
ONCE_READY = [
    ("SIGTERM", [signal.SIGTERM], 0),
    ("SIGINT", [signal.SIGINT], 0),
    ("SIGHUP", [signal.SIGHUP], 0),
    ("SIGTERM then SIGHUP 1 ms later", [signal.SIGTERM, signal.SIGHUP], 0.001),
]


def left_temporary_files():
    return sorted(path.name for path in STATE_FILE.parent.glob(STATE_FILE.name + ".new-*"))


def ends_once_ready(work, executable, failures, name, signals, pause_s):
    STATE_FILE.unlink(missing_ok=True)
    with work.running_shell(executable) as shell:
        reports = shell.wait_for(reported("ready"), 60)
        ready = next((r["result"] for r in reports if r["name"] == "ready"), None)
        if ready is None:
            failures.expect(False, f"{name}: the main page never got ready")
            return
        failures.expect_equal(f"{name}: size before the signal", ready["size"],
                              {"ok": {"width": SAVED_BY_THE_PAGE[0], "height": SAVED_BY_THE_PAGE[1]}})
        send(shell.process, signals, pause_s)
        failures.expect_equal(f"{name}: exit status", shell.exit_status(10), 0)
        failures.expect_equal(f"{name}: saved size", saved_size(), SAVED_BY_THE_PAGE)
        failures.expect_equal(f"{name}: temporary files left", left_temporary_files(), [])


def ends_during_start_up(work, executable, slow_start_module, failures):
    """The toolkit's start is held by a module, so the signal comes before the event loop runs; the saved
    state stays."""
    name = "SIGTERM during start-up"
    STATE_FILE.parent.mkdir(parents=True, exist_ok=True)
    STATE_FILE.write_text(json.dumps({"main": {
        "width": SAVED_BY_THE_PAGE[0], "height": SAVED_BY_THE_PAGE[1], "x": 10, "y": 20, "prev_x": 10,
        "prev_y": 20, "maximized": False, "visible": True, "decorated": True, "fullscreen": False}}))
    marker = work.folder / "holding"
    environment = dict(os.environ, GTK_MODULES=str(slow_start_module), SLOW_START_MARKER=str(marker),
                       SLOW_START_SECONDS="3")
    with work.running_shell(executable, env=environment) as shell:
        if not wait_until(marker.exists, 30):
            failures.expect(False, f"{name}: the shell never reached the toolkit's start")
            return
        sent_at = time.monotonic()
        shell.process.send_signal(signal.SIGTERM)
        failures.expect_equal(f"{name}: exit status", shell.exit_status(15), 0)
        # The module holds 3 s; the windows are not made after it.
        failures.expect(time.monotonic() - sent_at < 8, f"{name}: the shell took too long to end")
        failures.expect_equal(f"{name}: saved size", saved_size(), SAVED_BY_THE_PAGE)
        failures.expect(not any(r["name"] == "ready" for r in shell.reports()),
                        f"{name}: the windows were made after the signal")


def ends_during_a_restart(work, executable, failures):
    """A page asks for a restart and the desktop ends the session while the restart's exit runs (the state
    has just been written): the shell ends there, no new image starts."""
    name = "SIGTERM during a restart's exit"
    with shell_calling(work, executable, "plugin:process|restart", failures, name) as shell:
        if shell is None:
            return
        if not wait_closely(STATE_FILE.exists, 10):
            failures.expect(False, f"{name}: the restart's exit never wrote the state")
            return
        shell.process.send_signal(signal.SIGTERM)
        failures.expect_equal(f"{name}: exit status", shell.exit_status(10), 0)
        failures.expect_equal(f"{name}: pages ready", sum(r["name"] == "ready" for r in shell.reports()), 1)
        failures.expect_equal(f"{name}: saved size", saved_size(), SAVED_BY_THE_PAGE)
        failures.expect_equal(f"{name}: temporary files left", left_temporary_files(), [])


def main():
    executable = Path(sys.argv[1])
    slow_start_module = Path(sys.argv[2]).resolve()

    def run_rows(work, failures):
        for name, signals, pause_s in ONCE_READY:
            ends_once_ready(work, executable, failures, name, signals, pause_s)
        ends_during_start_up(work, executable, slow_start_module, failures)
        ends_during_a_restart(work, executable, failures)

    run_session_end_rows(run_rows)


if __name__ == "__main__":
    main()
