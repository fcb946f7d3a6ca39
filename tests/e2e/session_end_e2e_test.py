#!/usr/bin/env python3
"""The end of a session, inside the test desktop: the signals a desktop or a terminal sends end the shell as
its own exit does, with the window state written and exit status 0.

    session_end_e2e_test.py VARNU_EXECUTABLE
"""

import json
import os
import signal
import sys
from pathlib import Path

from e2e_support import Failures, e2e_workspace, reported

STATE_FILE = Path(os.environ.get("XDG_CONFIG_HOME", "")) / "ai.tarnwell.app" / ".window-state.json"
SIGNALS = [signal.SIGTERM, signal.SIGINT, signal.SIGHUP]


def saved_size():
    try:
        main = json.loads(STATE_FILE.read_text()).get("main", {})
    except (OSError, ValueError):
        return None
    return main.get("width"), main.get("height")


def main():
    executable = Path(sys.argv[1])
    failures = Failures()
    with e2e_workspace("session_end") as work:
        for sent in SIGNALS:
            STATE_FILE.unlink(missing_ok=True)
            with work.running_shell(executable) as shell:
                reports = shell.wait_for(reported("ready"), 60)
                ready = next((r["result"] for r in reports if r["name"] == "ready"), None)
                if ready is None:
                    failures.expect(False, f"{sent.name}: the main page never got ready")
                    continue
                failures.expect_equal(f"{sent.name}: size before the signal", ready["size"],
                                      {"ok": {"width": 900, "height": 650}})
                shell.process.send_signal(sent)
                failures.expect_equal(f"{sent.name}: exit status", shell.exit_status(10), 0)
                failures.expect_equal(f"{sent.name}: saved size", saved_size(), (900, 650))
        if failures.messages:
            print("shell stderr:\n" + work.shell_stderr(), file=sys.stderr)
    failures.finish()


if __name__ == "__main__":
    main()
