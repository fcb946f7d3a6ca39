#!/usr/bin/env python3
"""The window-state file through the real shell, inside the test desktop: a maximised window keeps its
normal geometry and comes back to it, a window closed before the exit keeps the state it had when it closed,
sizes beyond the monitor are fitted to it, and a saved geometry the desktop cannot show is fitted to it. A
window hidden at the exit is window_state_hidden_e2e_test.py's.

    window_state_e2e_test.py VARNU_EXECUTABLE
"""

import json
import os
import sys
from pathlib import Path

from e2e_support import Failures, e2e_workspace, results_by_name

STATE_FILE = Path(os.environ.get("XDG_CONFIG_HOME", "")) / "ai.tarnwell.app" / ".window-state.json"
SCREEN = {"width": 1920, "height": 1080}


def saved_state(label="main"):
    return json.loads(STATE_FILE.read_text()).get(label) if STATE_FILE.exists() else None


def state(width, height, x, y, prev_x, prev_y, maximized, visible=True, fullscreen=False):
    return {"width": width, "height": height, "x": x, "y": y, "prev_x": prev_x, "prev_y": prev_y,
            "maximized": maximized, "visible": visible, "decorated": True, "fullscreen": fullscreen}


def run_plan(executable, work, failures, plan):
    """Starts the shell with the pages following `plan`; answers the main and pill pages' results once the
    shell has ended by itself."""
    (work.pages / "plan.json").write_text(json.dumps({"run": plan}))
    with work.running_shell(executable) as shell:
        failures.expect_equal(f"{plan}: exit status", shell.exit_status(60), 0)
        reports = shell.reports()
    return results_by_name(reports, "main"), results_by_name(reports, "pill")


def main():
    executable = Path(sys.argv[1])
    failures = Failures()
    with e2e_workspace("window-state", writable_pages=True) as work:
        main, _ = run_plan(executable, work, failures, "maximise")
        failures.expect_equal("maximise: window", main.get("maximised"), {"ok": True})
        failures.expect_equal("maximise: saved", saved_state(), state(900, 650, 100, 120, 100, 120, True))

        main, _ = run_plan(executable, work, failures, "restore")
        expected = {
            "restored-maximised": {"ok": True},
            "unmaximised": {"ok": False},
            "normal-size": {"ok": {"width": 900, "height": 650}},
            "normal-position": {"ok": {"x": 100, "y": 120}},
            "set-widest-size": {"ok": None},
            "widest-size": {"ok": {"width": SCREEN["width"], "height": 600}},
        }
        for name, answer in expected.items():
            failures.expect_equal(f"restore: {name}", main.get(name), answer)

        STATE_FILE.unlink(missing_ok=True)
        _, pill = run_plan(executable, work, failures, "close")
        failures.expect_equal("close: closed", pill.get("close-main"), {"ok": None})
        saved = saved_state()
        failures.expect_equal("close: saved", saved and {key: saved[key] for key in
                                                          ("width", "height", "visible", "decorated")},
                              {"width": 1000, "height": 700, "visible": True, "decorated": True})

        STATE_FILE.write_text(json.dumps({"main": state(100000, 100000, 50000, 50000, 50000, 50000, False)}))
        main, _ = run_plan(executable, work, failures, "huge")
        size = main.get("size", {}).get("ok") or {}
        position = main.get("position", {}).get("ok") or {}
        failures.expect(0 < size.get("width", 0) <= SCREEN["width"] and 0 < size.get("height", 0) <= SCREEN["height"],
                        f"huge: size {main.get('size')!r} is not within the screen")
        failures.expect(0 <= position.get("x", -1) < SCREEN["width"] and 0 <= position.get("y", -1) < SCREEN["height"],
                        f"huge: position {main.get('position')!r} is not on the screen")

        stderr = work.shell_stderr()
        failures.expect("32767" not in stderr, f"the toolkit refused a size: {stderr}")
        if failures.messages:
            print("shell stderr:\n" + stderr, file=sys.stderr)

    failures.finish()


if __name__ == "__main__":
    main()
