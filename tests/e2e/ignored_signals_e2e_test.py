#!/usr/bin/env python3
"""Exit signals ignored when the shell starts, inside the test desktop: started under nohup (SIGHUP ignored)
or as a script's background job (SIGINT ignored), the shell outlives that signal, before and after a
restart, and still ends on the others with its own exit.

    ignored_signals_e2e_test.py VARNU_EXECUTABLE
"""

import json
import os
import signal
import sys
import time
from pathlib import Path

from e2e_support import Failures, e2e_workspace, wait_until

# (name, the signal ignored at the start, how the desktop or a terminal sends it)
IGNORED_AT_THE_START = [
    ("nohup, SIGHUP to the shell", signal.SIGHUP, lambda pid, sent: os.kill(pid, sent)),
    ("a background job, SIGINT to the group", signal.SIGINT, lambda pid, sent: os.killpg(pid, sent)),
]
# How long the shell must outlive the signal.
OUTLIVED_S = 1.5


def ready_count(shell):
    return sum(r["name"] == "ready" for r in shell.reports())


def ignored_by(pid, sent):
    """Whether /proc says that the process ignores the signal."""
    status = Path(f"/proc/{pid}/status").read_text()
    ignored = next(int(line.split()[1], 16) for line in status.splitlines() if line.startswith("SigIgn:"))
    return bool(ignored & (1 << (sent - 1)))


def outlives(shell, send, sent):
    send(shell.pid, sent)
    time.sleep(OUTLIVED_S)
    return shell.process.poll() is None


def restart(work, shell):
    then = work.pages / "then.json"
    then.write_text(json.dumps({"call": "plugin:process|restart"}))
    calling = shell.reached("calling", timeout_s=30)
    then.unlink()
    return calling and wait_until(lambda: ready_count(shell) == 2, 60)


def main():
    executable = Path(sys.argv[1])
    failures = Failures()
    # The session-end pages report "ready" on every load and call a command when the test asks.
    with e2e_workspace("session_end", writable_pages=True) as work:
        for name, sent, send in IGNORED_AT_THE_START:
            with work.running_shell(executable, ignored_signals=(sent,)) as shell:
                if not shell.reached("ready", timeout_s=60):
                    failures.expect(False, f"{name}: the main page never got ready")
                    continue
                failures.expect(outlives(shell, send, sent), f"{name}: the shell ended on the signal")
                if not restart(work, shell):
                    failures.expect(False, f"{name}: the restart's page never got ready")
                    continue
                failures.expect(ignored_by(shell.pid, sent), f"{name}: the restarted shell no longer ignores it")
                failures.expect(outlives(shell, send, sent), f"{name}: the restarted shell ended on the signal")
                shell.process.send_signal(signal.SIGTERM)
                failures.expect_equal(f"{name}: exit status on SIGTERM", shell.exit_status(10), 0)
        if failures.messages:
            print("shell stderr:\n" + work.shell_stderr(), file=sys.stderr)
    failures.finish()


if __name__ == "__main__":
    main()
