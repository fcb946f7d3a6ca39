#!/usr/bin/env python3
"""The end of a session by a signal to the whole process group, inside the test desktop: a terminal's Ctrl-C
(SIGINT) or a session's end (SIGTERM) sends it just as the engine starts a process, at the shell's start, at a
restart's and as it loads the pages again after a crash of their process. The shell ends as its own exit
does, with exit status 0, and leaves nothing running in its group. One signal and one of these moments a run,
so that each run stays well within its time under load.

    session_end_group_e2e_test.py VARNU_EXECUTABLE SIGINT|SIGTERM start|restart|crash
"""

import json
import os
import signal
import sys
import time
from pathlib import Path

from e2e_support import children, kill_web_processes, running_in_group, wait_until
from session_end_support import SAVED_BY_THE_PAGE, STATE_FILE, run_session_end_rows, saved_size, wait_closely

# When the signal goes to the whole process group: as the engine starts its first process (at the shell's
# start, or at a restart's start of the new image) and a few moments later, in seconds after that process
# appeared.
DELAYS_S = (0, 0.005, 0.02, 0.1)


def new_child(pid, known, timeout_s):
    """Polls closely for a child of `pid` not in `known`: the engine starting a process."""
    return wait_closely(lambda: set(children(pid)) - known, timeout_s)


def exit_signals_watched(pid, sent):
    """Whether the shell's code has the signal in hand (held or caught): before that, early in the load of
    the program's libraries, it takes its default action, as the README says."""
    try:
        masks = {line.split(":")[0]: int(line.split()[1], 16)
                 for line in Path(f"/proc/{pid}/status").read_text().splitlines()
                 if line.startswith(("SigBlk:", "SigCgt:"))}
    except OSError:
        return False
    return bool((masks.get("SigBlk", 0) | masks.get("SigCgt", 0)) & (1 << (sent - 1)))


def call_a_restart(work, shell):
    then = work.pages / "then.json"
    then.write_text(json.dumps({"call": "plugin:process|restart"}))
    shell.reached("calling", timeout_s=30)
    then.unlink()


# What makes the engine start a process once the main page is ready (nothing: the shell's own start).
ENGINE_STARTS = {"start": ("", None), "restart": (" of a restart", call_a_restart),
                 "crash": (" to load the pages again after a crash", lambda work, shell: kill_web_processes(shell))}


def ends_by_a_signal_to_the_group(work, executable, failures, sent, phase, make_the_engine_start):
    """The engine's processes are in the shell's process group: the signal reaches them too, as they start.
    The shell ends as its own exit does, and they end with it rather than crash it."""
    judged = 0
    for delay_s in DELAYS_S:
        name = f"{sent.name} to the group {delay_s * 1000:g} ms after the engine started a process{phase}"
        STATE_FILE.unlink(missing_ok=True)
        with work.running_shell(executable) as shell:
            known = set()
            if make_the_engine_start:
                if not shell.reached("ready", timeout_s=60):
                    failures.expect(False, f"{name}: the main page never got ready")
                    continue
                known = set(children(shell.pid))
                make_the_engine_start(work, shell)
            if not new_child(shell.pid, known, 30):
                failures.expect(False, f"{name}: the engine never started a process")
                continue
            time.sleep(delay_s)
            if not exit_signals_watched(shell.pid, sent):
                continue
            judged += 1
            os.killpg(shell.pid, sent)
            failures.expect_equal(f"{name}: exit status", shell.exit_status(10), 0)
            wait_until(lambda: not running_in_group(shell.pid), 5)
            failures.expect_equal(f"{name}: processes left in the group", running_in_group(shell.pid), [])
            if make_the_engine_start:
                failures.expect_equal(f"{name}: saved size", saved_size(), SAVED_BY_THE_PAGE)
    failures.expect(judged == len(DELAYS_S),
                    f"{sent.name} to the group: only {judged} of {len(DELAYS_S)} runs had the handler in place")


def main():
    executable = Path(sys.argv[1])
    sent = signal.Signals[sys.argv[2]]
    phase, make_the_engine_start = ENGINE_STARTS[sys.argv[3]]
    run_session_end_rows(lambda work, failures: ends_by_a_signal_to_the_group(work, executable, failures, sent,
                                                                             phase, make_the_engine_start))


if __name__ == "__main__":
    main()
