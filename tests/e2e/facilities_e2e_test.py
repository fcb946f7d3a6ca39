#!/usr/bin/env python3
"""The development build's facilities through the real bridge, inside the test desktop: deep link, URL
opener, notifications, updater, process exit, and the window state saved at exit and restored at the next
start.

    facilities_e2e_test.py VARNU_EXECUTABLE
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from e2e_support import (HERE, Failures, install_stand_in_browser, results_by_name, start_server, stop,
                         wait_for_reports, wait_until)

DEEP_LINK = "varnu://open/meeting?id=7"
OPENED_URL = "https://example.org/e2e-shell-open?a=1&b=$(id)"
STATE_FILE = Path(os.environ.get("XDG_CONFIG_HOME", "")) / "ai.tarnwell.app" / ".window-state.json"


def main_window():
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Varnu$"], capture_output=True,
                         text=True).stdout.split()
    return ids[0] if ids else None


def geometry(window_id):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window_id], capture_output=True,
                         text=True).stdout
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(values.get("WIDTH", 0)), int(values.get("HEIGHT", 0))


def displayed_notifications():
    shown = subprocess.run(["dunstctl", "count", "displayed"], capture_output=True, text=True).stdout
    return int(shown.strip() or 0)


def run_shell(executable, root, work, arguments, failures, on_ready):
    report = work / f"report-{len(list(work.glob('report-*')))}.jsonl"
    (root / "go.json").unlink(missing_ok=True)
    server = start_server(root, report, work)
    stderr = open(work / "shell.stderr", "a")
    shell = subprocess.Popen([str(executable), *arguments], stdout=subprocess.DEVNULL, stderr=stderr,
                             start_new_session=True)
    try:
        reports = wait_for_reports(report, lambda r: any(x["name"] == "ready" for x in r), 60, shell)
        failures.expect(any(x["name"] == "ready" for x in reports), "the main page never got ready")
        exit_code = on_ready(reports)
        (root / "go.json").write_text(json.dumps({"exit": exit_code}))
        try:
            status = shell.wait(timeout=30)
        except subprocess.TimeoutExpired:
            status = None
        failures.expect_equal("exit status", status, exit_code)
        return results_by_name(reports, "main")
    finally:
        stop(shell)
        stop(server)


def main():
    executable = Path(sys.argv[1])
    failures = Failures()
    with tempfile.TemporaryDirectory() as temp:
        work = Path(temp)
        root = work / "pages"
        shutil.copytree(HERE / "pages" / "facilities", root)
        opened = install_stand_in_browser(work)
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

        results = run_shell(executable, root, work, [DEEP_LINK], failures, first_run)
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
        failures.expect(wait_until(lambda: opened.exists() and opened.read_text() == OPENED_URL + "\n", 5),
                        f"the stand-in browser got {opened.read_text() if opened.exists() else 'nothing'!r}")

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

        results = run_shell(executable, root, work, [], failures, second_run)
        failures.expect_equal("deep-link without one", results.get("deep-link"), {"ok": None})
        stderr = (work / "shell.stderr").read_text()
        failures.expect("[varnu]" not in stderr, f"unexpected [varnu] lines: {stderr}")
    failures.finish()


if __name__ == "__main__":
    main()
