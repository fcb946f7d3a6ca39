#!/usr/bin/env python3
"""The development build's facilities through the real bridge, inside the test desktop: deep link, URL
opener, notifications, updater, process exit, and the window state saved at exit and restored at the next
start.

    facilities_e2e_test.py VARNU_EXECUTABLE
"""

import json
import os
import signal
import subprocess
import sys
from pathlib import Path

from e2e_support import Failures, e2e_workspace, main_window, reported, results_by_name, wait_until

DEEP_LINK = "varnu://open/meeting?id=7"
OPENED_URL = "https://example.org/e2e-shell-open?a=1&b=$(id)"
STATE_FILE = Path(os.environ.get("XDG_CONFIG_HOME", "")) / "ai.tarnwell.app" / ".window-state.json"


def geometry(window_id):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window_id], capture_output=True,
                         text=True).stdout
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(values.get("WIDTH", 0)), int(values.get("HEIGHT", 0))


def displayed_notifications():
    shown = subprocess.run(["dunstctl", "count", "displayed"], capture_output=True, text=True).stdout
    return int(shown.strip() or 0)


def run_shell(executable, work, arguments, failures, on_ready):
    go = work.pages / "go.json"
    go.unlink(missing_ok=True)
    with work.running_shell(executable, *arguments) as shell:
        reports = shell.wait_for(reported("ready"), 60)
        failures.expect(reported("ready")(reports), "the main page never got ready")
        exit_code = on_ready(reports)
        go.write_text(json.dumps({"exit": exit_code}))
        failures.expect_equal("exit status", shell.exit_status(30), exit_code)
        return results_by_name(reports, "main")


def main():
    executable = Path(sys.argv[1])
    failures = Failures()
    with e2e_workspace("facilities", writable_pages=True, stand_in_browser=True) as work:
        failures.expect(not STATE_FILE.exists(), "a window-state file exists before the first start")

        def first_run(reports):
            window = wait_until(main_window, 10)
            failures.expect(window is not None, "no visible window titled Varnu")
            if window:
                subprocess.run(["xdotool", "windowsize", "--sync", window, "900", "650"], timeout=10)
                wait_until(lambda: geometry(window) == (900, 650), 5)
            wait_until(lambda: displayed_notifications() >= 2, 10)
            count = displayed_notifications()
            failures.expect(count >= 2, f"expected the two notifications on the desktop, saw {count}")
            return 7

        results = run_shell(executable, work, [DEEP_LINK], failures, first_run)
        acl = "Command {} not allowed by ACL"
        expected = {
            "deep-link": {"ok": DEEP_LINK},
            "deep-link-register": {"err": acl.format("plugin:deep-link|register")},
            "open-https": {"ok": None},
            "open-file": {"err": "URL scheme \"file\" is not allowed: only http, https and mailto links are opened"},
            "shell-execute": {"err": acl.format("plugin:shell|execute")},
            "permission": {"ok": True},
            "channels": {"err": "notification channels are not supported on this platform"},
            "native-notification": {"ok": None},
            "window-state-filename": {"err": acl.format("plugin:window-state|filename")},
            "exit-bad-code": {"err": "invalid args `code` for command `plugin:process|exit`: expected an integer, "
                                     "found string"},
        }
        for name, answer in expected.items():
            failures.expect_equal(name, results.get(name), answer)
        notify = results.get("notify", {})
        failures.expect(isinstance(notify.get("ok"), int), f"notify: expected an id, got {notify!r}")
        failures.expect_equal("active", results.get("active"),
                              {"ok": [{"id": notify.get("ok"), "title": "e2e notification", "body": "from the page",
                                       "actionTypeId": None}]})
        updater = results.get("updater-check", {}).get("err", "")
        failures.expect(updater.startswith("cannot fetch https://updates.varnu.example/"),
                        f"updater-check: expected a fetch error, got {results.get('updater-check')!r}")

        def opened_text():
            return work.opened.read_text() if work.opened.exists() else None

        failures.expect(wait_until(lambda: opened_text() == OPENED_URL + "\n", 5),
                        f"the stand-in browser got {opened_text() or 'nothing'!r}")
        # The shell holds the exit signals; the program it starts for a link must not inherit them held.
        exit_signals = sum(1 << (sent - 1) for sent in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP))
        failures.expect_equal("exit signals blocked in the browser",
                              [mask & exit_signals for mask in work.blocked_in_the_browser()], [0])

        failures.expect(STATE_FILE.exists(), "no window-state file after the exit")
        if STATE_FILE.exists():
            saved = json.loads(STATE_FILE.read_text())
            failures.expect_equal("saved windows", sorted(saved), ["main"])
            main_state = saved.get("main", {})
            failures.expect_equal("saved members", list(main_state),
                                  ["width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible",
                                   "decorated", "fullscreen"])
            failures.expect_equal("saved size", (main_state.get("width"), main_state.get("height")), (900, 650))
            failures.expect(STATE_FILE.read_text().startswith('{\n  "main": {\n    "width": '),
                            "the file is not pretty-printed with two spaces")

        def second_run(reports):
            window = wait_until(main_window, 10)
            size = geometry(window) if window else None
            failures.expect_equal("restored size", size, (900, 650))
            return 0

        results = run_shell(executable, work, [], failures, second_run)
        failures.expect_equal("deep-link without one", results.get("deep-link"), {"ok": None})
        stderr = work.shell_stderr()
        failures.expect("[varnu]" not in stderr, f"unexpected [varnu] lines: {stderr}")
    failures.finish()


if __name__ == "__main__":
    main()
