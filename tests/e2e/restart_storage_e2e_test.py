#!/usr/bin/env python3
"""What the pages stored across a restart, inside the test desktop: the new image's page finds what the page
stored just before it asked for the restart, and an engine's network process that cannot end (it is
stopped) holds the restart only for the grace the restart gives it.

    restart_storage_e2e_test.py VARNU_EXECUTABLE
"""

import os
import signal
import sys
import threading
import time
from pathlib import Path

from e2e_support import running, wait_until
from restart_e2e_test import STATE_FILE, network_processes, ready_count, restart
from session_end_support import run_session_end_rows

# localStorage written this long before the page asks for a restart.
STORED_BEFORE_MS = [0, 300]
# How long the restart's wait for its children may last once its exit has written the window state, when the
# engine's network process cannot end by itself: the grace (2 s) and the kill, with room for a busy machine.
# The new image's start is not the shell's wait, and a busy machine slows it most: restart() only guards it
# against a hang.
STOPPED_NETWORK_WAIT_S = 6


def stopped_until_ended(condition, pids, ended_after_s, timeout_s=60):
    """Stops the processes (SIGSTOP) as soon as condition() holds, polled every millisecond; then appends to
    `ended_after_s` how long after that none of them ran any more (killed: a zombie has ended too)."""
    deadline = time.monotonic() + timeout_s
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.001)
    for pid in pids:
        os.kill(pid, signal.SIGSTOP)
    stopped_at = time.monotonic()
    while any(running(pid) for pid in pids) and time.monotonic() < deadline:
        time.sleep(0.01)
    if not any(running(pid) for pid in pids):
        ended_after_s.append(time.monotonic() - stopped_at)


def keeps_what_the_page_stored(work, executable, failures):
    """The new image's page finds what the page stored just before it asked for the restart; a network process
    that cannot end holds the restart only for a bounded time."""
    with work.running_shell(executable) as shell:
        if not wait_until(lambda: ready_count(shell.reports()) == 1, 60):
            failures.expect(False, "storage: the main page never got ready")
            return
        for round_number, before_ms in enumerate(STORED_BEFORE_MS, start=1):
            name = f"localStorage written {before_ms} ms before a restart"
            stored = f"stored {before_ms} ms before"
            if not restart(work, shell, round_number, store=stored, store_ms=before_ms):
                failures.expect(False, f"{name}: the new image never got ready")
                return
            found = [r["result"].get("stored") for r in shell.reports() if r["name"] == "ready"][-1]
            failures.expect_equal(f"{name}: found by the new image", found, stored)
        name = "restart with the network process stopped"
        # Stopped once the restart's exit has written the window state: the page's own requests, the call
        # among them, need it until then.
        STATE_FILE.unlink(missing_ok=True)
        network = network_processes(shell.pid)
        ended_after_s = []
        stopping = threading.Thread(target=stopped_until_ended, args=(STATE_FILE.exists, network, ended_after_s))
        stopping.start()
        came_back = restart(work, shell, len(STORED_BEFORE_MS) + 1)
        stopping.join()
        stopped = [pid for pid in network if Path(f"/proc/{pid}").exists()]
        ended = f"{ended_after_s[0]:.2f} s" if ended_after_s else "never"
        print(f"{name}: the stopped network process ended {ended} after it was stopped")
        failures.expect(came_back, f"{name}: the new image never got ready")
        failures.expect(ended_after_s and ended_after_s[0] < STOPPED_NETWORK_WAIT_S,
                        f"{name}: the stopped network process ended {ended} after it was stopped")
        failures.expect_equal(f"{name}: stopped processes left", stopped, [])
        shell.process.send_signal(signal.SIGTERM)
        failures.expect_equal(f"{name}: exit status", shell.exit_status(10), 0)


def main():
    executable = Path(sys.argv[1])
    # The session-end pages report "ready" on every load, store what the test asks, and call a command.
    run_session_end_rows(lambda work, failures: keeps_what_the_page_stored(work, executable, failures))


if __name__ == "__main__":
    main()
