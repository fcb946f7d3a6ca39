#!/usr/bin/env python3
"""Exit signals ignored when the shell starts, inside the test desktop: started under nohup (SIGHUP ignored),
as a script's background job (SIGINT ignored) or with SIGTERM ignored, the shell and the engine's processes
outlive that signal, sent to the shell or to its whole group, before and after a restart, which keeps what the
page stored; the shell still ends on the other signals with its own exit.

    ignored_signals_e2e_test.py VARNU_EXECUTABLE
"""

import json
import os
import signal
import sys
import time
from pathlib import Path

from e2e_support import Failures, children, e2e_workspace, wait_until

# (name, the signal ignored at the start, how the desktop or a terminal sends it, the signal that then ends it)
IGNORED_AT_THE_START = [
    ("nohup, SIGHUP to the group", signal.SIGHUP, os.killpg, signal.SIGTERM),
    ("a background job, SIGINT to the group", signal.SIGINT, os.killpg, signal.SIGTERM),
    ("SIGTERM ignored, SIGTERM to the shell", signal.SIGTERM, os.kill, signal.SIGHUP),
]
# How long the shell and its engine's processes must outlive the signal.
OUTLIVED_S = 1.5
STORED = "stored just before the restart"


def ready_count(shell):
    return sum(r["name"] == "ready" for r in shell.reports())


def ignored_by(pid, sent):
    """Whether /proc says that the process ignores the signal."""
    status = Path(f"/proc/{pid}/status").read_text()
    ignored = next(int(line.split()[1], 16) for line in status.splitlines() if line.startswith("SigIgn:"))
    return bool(ignored & (1 << (sent - 1)))


def outlived(failures, name, shell, send, sent):
    """Sends the signal; expects the shell and its engine's processes to outlive it, the page not loaded
    again."""
    engine = set(children(shell.pid))
    pages_loaded = ready_count(shell)
    send(shell.pid, sent)
    time.sleep(OUTLIVED_S)
    failures.expect(shell.process.poll() is None, f"{name}: the shell ended on the signal")
    failures.expect_equal(f"{name}: engine processes ended by the signal", sorted(engine - set(children(shell.pid))), [])
    failures.expect_equal(f"{name}: pages loaded again", ready_count(shell) - pages_loaded, 0)


def restart_storing(work, shell):
    """Has the page store a value and at once ask for a restart; answers what the new image's page found."""
    then = work.pages / "then.json"
    then.write_text(json.dumps({"call": "plugin:process|restart", "store": STORED}))
    calling = shell.reached("calling", timeout_s=30)
    then.unlink()
    if not calling or not wait_until(lambda: ready_count(shell) == 2, 60):
        return None
    return [r["result"].get("stored") for r in shell.reports() if r["name"] == "ready"][-1]


def main():
    executable = Path(sys.argv[1])
    failures = Failures()
    # The session-end pages report "ready" on every load and call a command when the test asks.
    with e2e_workspace("session_end", writable_pages=True) as work:
        for name, sent, send, ending in IGNORED_AT_THE_START:
            with work.running_shell(executable, ignored_signals=(sent,)) as shell:
                if not shell.reached("ready", timeout_s=60):
                    failures.expect(False, f"{name}: the main page never got ready")
                    continue
                outlived(failures, name, shell, send, sent)
                failures.expect_equal(f"{name}: found after the restart", restart_storing(work, shell), STORED)
                if shell.process.poll() is not None:
                    continue
                failures.expect(ignored_by(shell.pid, sent), f"{name}: the restarted shell no longer ignores it")
                outlived(failures, f"{name}, after the restart", shell, send, sent)
                shell.process.send_signal(ending)
                failures.expect_equal(f"{name}: exit status on {ending.name}", shell.exit_status(10), 0)
        if failures.messages:
            print("shell stderr:\n" + work.shell_stderr(), file=sys.stderr)
    failures.finish()


if __name__ == "__main__":
    main()
