#!/usr/bin/env python3
"""The end of a session while the main page hangs in a script loop, inside the test desktop: every way of
ending (a signal to the shell or its group, the page's own exit or restart just before the hang, the shell
killed outright) leaves none of the engine's processes behind.

    session_end_hung_e2e_test.py VARNU_EXECUTABLE
"""

import json
import os
import shutil
import signal
import sys
import time
from pathlib import Path

from e2e_support import children, running, wait_until
from session_end_support import SAVED_BY_THE_PAGE, STATE_FILE, run_session_end_rows, saved_size, wait_closely

def once_hung(end):
    """Ends the shell by `end` once the page is well into its loop."""
    return lambda shell: (shell.reached("calling", timeout_s=30), time.sleep(0.5), end(shell))


def at_the_restarts_exit(shell):
    """SIGTERM as soon as the restart's exit has written the state, while that exit still runs."""
    wait_closely(STATE_FILE.exists, 30)
    os.kill(shell.pid, signal.SIGTERM)


# (name, what ends the shell once its main page has hung: a signal sent to the shell or its whole group, or
# nothing, when the page's own call just before the hang ends it; that call; the shell's exit status)
WHILE_THE_PAGE_HANGS = [
    ("SIGTERM to the shell", once_hung(lambda shell: os.kill(shell.pid, signal.SIGTERM)), None, 0),
    ("SIGINT to the group", once_hung(lambda shell: os.killpg(shell.pid, signal.SIGINT)), None, 0),
    ("SIGHUP to the group", once_hung(lambda shell: os.killpg(shell.pid, signal.SIGHUP)), None, 0),
    ("the page's exit just before it hangs", None, "plugin:process|exit", 0),
    ("SIGTERM during the exit of a restart the page asked for just before it hangs", at_the_restarts_exit,
     "plugin:process|restart", 0),
    ("SIGKILL to the shell", once_hung(lambda shell: os.kill(shell.pid, signal.SIGKILL)), None,
     -signal.SIGKILL),
]
# How long after the shell's end its engine's processes may still run.
ENGINE_END_S = 3


def module_folders():
    """The folders the shell writes the engine's web-process module to, in the session's runtime folder."""
    return sorted(Path(os.environ["XDG_RUNTIME_DIR"]).glob("trellis-web-process-*"))


def ends_while_the_page_hangs(work, executable, failures, name, end, page_call, status):
    """The main page hangs in a script loop that never returns, as a hung front end does. However the shell
    ends, the engine's processes end with it, the hung page's too; none is left immune to an ordinary
    kill."""
    STATE_FILE.unlink(missing_ok=True)
    with work.running_shell(executable) as shell:
        if not shell.reached("ready", timeout_s=60):
            failures.expect(False, f"{name}: the main page never got ready")
            return
        engine = set(children(shell.pid))
        request = work.pages / "then.json"
        request.write_text(json.dumps({"call": page_call, "hang": True}))
        if end:
            end(shell)
        hung = shell.reached("calling", timeout_s=30)
        request.unlink()
        failures.expect(hung, f"{name}: the page never hung")
        failures.expect_equal(f"{name}: exit status", shell.exit_status(10), status)
        ended = wait_until(lambda: not any(running(pid) for pid in engine), ENGINE_END_S)
        left = [pid for pid in engine if running(pid)]
        for pid in left:
            os.kill(pid, signal.SIGTERM)
        ended_by_a_kill = wait_until(lambda: not any(running(pid) for pid in left), 2)
        for pid in left:
            if running(pid):
                os.kill(pid, signal.SIGKILL)
        failures.expect(ended, f"{name}: engine processes left {ENGINE_END_S} s after the shell's end: "
                               f"{sorted(left)}, of which SIGTERM ended {'all' if ended_by_a_kill else 'not all'}")
        if status == 0:
            failures.expect_equal(f"{name}: saved size", saved_size(), SAVED_BY_THE_PAGE)
            failures.expect_equal(f"{name}: module folders left", module_folders(), [])
        # One killed outright cannot remove its own.
        for folder in module_folders():
            shutil.rmtree(folder)


def main():
    executable = Path(sys.argv[1])

    def run_rows(work, failures):
        for name, end, page_call, status in WHILE_THE_PAGE_HANGS:
            ends_while_the_page_hangs(work, executable, failures, name, end, page_call, status)

    run_session_end_rows(run_rows)


if __name__ == "__main__":
    main()
