#!/usr/bin/env python3
"""What the pages stored survives the shell's end, inside the test desktop: a multi-megabyte localStorage value
that the main page writes right before it asks for a restart, or for an exit followed by a fresh start, is what
the next start's page finds. A few rounds of each: the value was lost only when the engine's processes were
ended before it had been passed on, which a round may escape.

    storage_e2e_test.py VARNU_EXECUTABLE
"""

import json
import signal
import sys
from pathlib import Path

from e2e_support import wait_until
from session_end_support import run_session_end_rows

# What the page writes: a value of this many characters, most of the origin's quota.
VALUE_CHARS = 4_000_000
ROUNDS = 3


def count(shell, name):
    return sum(r["name"] == name for r in shell.reports())


def store_and_call(work, shell, call, token, round_number):
    """Has the main page write `token`, padded to VALUE_CHARS, to localStorage right before it makes `call` (its
    `round_number`th call in this shell); answers whether it called."""
    then = work.pages / "then.json"
    then.write_text(json.dumps({"call": call, "store": token, "store_chars": VALUE_CHARS, "store_at_call": True}))
    calling = wait_until(lambda: count(shell, "calling") == round_number, 30)
    then.unlink()
    return calling


def found(shell):
    """What localStorage held at the last load of the main page: its first characters and its length."""
    ready = [r["result"] for r in shell.reports() if r["name"] == "ready"][-1]
    return ready.get("stored"), ready.get("stored_chars")


def written(token):
    return token.ljust(100, "."), VALUE_CHARS


def kept_across_restarts(work, executable, failures):
    with work.running_shell(executable) as shell:
        if not shell.reached("ready", timeout_s=60):
            failures.expect(False, "restarts: the main page never got ready")
            return
        for round_number in range(1, ROUNDS + 1):
            name = f"restart {round_number}"
            token = f"written right before {name}"
            if not store_and_call(work, shell, "plugin:process|restart", token, round_number):
                failures.expect(False, f"{name}: the page never called")
                return
            shell.wait_for(lambda reports: sum(r["name"] == "ready" for r in reports) == round_number + 1, 60)
            if count(shell, "ready") != round_number + 1:
                failures.expect(False, f"{name}: the new image never got ready")
                return
            failures.expect_equal(f"{name}: found by the new image", found(shell), written(token))
        shell.process.send_signal(signal.SIGTERM)
        failures.expect_equal("restarts: exit status", shell.exit_status(10), 0)


def kept_across_exits(work, executable, failures):
    token = None
    for start in range(ROUNDS + 1):
        with work.running_shell(executable) as shell:
            if not shell.reached("ready", timeout_s=60):
                failures.expect(False, f"start {start + 1}: the main page never got ready")
                return
            if token:
                failures.expect_equal(f"exit {start}: found by the fresh start", found(shell), written(token))
            if start == ROUNDS:
                return
            name = f"exit {start + 1}"
            token = f"written right before {name}"
            if not store_and_call(work, shell, "plugin:process|exit", token, 1):
                failures.expect(False, f"{name}: the page never called")
                return
            failures.expect_equal(f"{name}: exit status", shell.exit_status(10), 0)


def main():
    executable = Path(sys.argv[1])

    def run(work, failures):
        kept_across_restarts(work, executable, failures)
        kept_across_exits(work, executable, failures)

    # The session-end pages report "ready" on every load and call a command when the test asks.
    run_session_end_rows(run)


if __name__ == "__main__":
    main()
