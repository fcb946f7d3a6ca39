#!/usr/bin/env python3
"""The development build against fixture pages, inside the test desktop: windows, dispatcher texts, ACL,
events, origins, the journal and the navigation guard through the real bridge.

    shell_e2e_test.py VARNU_EXECUTABLE
"""

import json
import os
import re
import signal
import subprocess
import sys
import time
from pathlib import Path

from e2e_support import (Failures, e2e_workspace, kill_web_processes, main_window, results_by_name, wait_until,
                         web_processes, xdotool)

USER_ID = "5f0c6f4e-8d1a-4c55-9a57-0b6a1d2c3e4f"


def visible_window_titles():
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."], capture_output=True,
                         text=True).stdout.split()
    titles = []
    for window_id in ids:
        title = subprocess.run(["xdotool", "getwindowname", window_id], capture_output=True, text=True).stdout
        titles.append(title.strip())
    return titles


def journal_folder():
    return Path(os.environ["XDG_DATA_HOME"]) / "ai.tarnwell.app" / "recording-diagnostics"


def type_into_main_window_while_stopped(shell, until, timeout_s, then_s):
    """Stops the shell's web content processes and types into the main window until `until()` answers
    something true or `timeout_s` passes, and `then_s` longer, as on a page that hangs; then lets them go on.
    (The engine notices a hang through keys, or a click with no pointer motion waiting before it.) Typing on
    after the hang is noticed shows whether one hang is reported more than once."""
    xdotool("windowactivate", "--sync", main_window())
    stopped = web_processes(shell)
    for pid in stopped:
        os.kill(pid, signal.SIGSTOP)
    try:
        deadline = time.monotonic() + timeout_s
        while time.monotonic() < deadline and not until():
            xdotool("key", "a")
            time.sleep(0.5)
        deadline = time.monotonic() + then_s
        while time.monotonic() < deadline:
            xdotool("key", "a")
            time.sleep(0.5)
    finally:
        for pid in stopped:
            os.kill(pid, signal.SIGCONT)


def done_count(reports, window):
    return sum(1 for r in reports if r["name"] == "done" and r["window"] == window)


def journal_lines(user_id):
    lines = []
    for path in sorted(journal_folder().glob(f"journal-{user_id}-*")):
        lines += [json.loads(line) for line in path.read_text().splitlines() if line]
    return lines


def journal_kind(user_id, kind):
    return [line for line in journal_lines(user_id) if line["event"]["kind"] == kind]


def wait_for_journal_kind(user_id, kind, timeout_s):
    return wait_until(lambda: journal_kind(user_id, kind), timeout_s)


def all_done(reports):
    done = {r["window"] for r in reports if r["name"] == "done"}
    return {"main", "pill", "live-alert", "live-call", "remote"} <= done and any(
        r["window"] == "iframe" for r in reports)


def main():
    executable = Path(sys.argv[1])
    failures = Failures()
    with e2e_workspace("shell", stand_in_browser=True) as work:
        with work.running_shell(executable) as shell:
            reports = shell.wait_for(all_done, 90)
            titles = visible_window_titles()
            journal_files = sorted(p.name for p in journal_folder().iterdir())
            type_into_main_window_while_stopped(shell, lambda: journal_kind(USER_ID, "webview_process_failed"),
                                                22, then_s=5)
            unresponsive = wait_for_journal_kind(USER_ID, "webview_process_failed", 10)
            kill_web_processes(shell)
            process_failures = wait_until(lambda: [line for line in journal_kind(USER_ID, "webview_process_failed")
                                                   if line["event"]["code"] == 1], 10)
            # Every window shows its page again ("remote" is the page main showed last).
            reloaded = shell.wait_for(lambda r: all(done_count(r, window) >= 2 for window in
                                                  ["remote", "pill", "live-alert", "live-call"]), 60)
        stderr = work.shell_stderr()

        main_results = results_by_name(reports, "main")
        not_found = "Command {} not found"
        invalid = "invalid args `{}` for command `{}`: {}"
        missing = "command {} missing required key {}"
        expected_rejections = {
            "case": not_found.format("Meeting_window_capture_supported"),
            "trailing-blank": not_found.format("meeting_window_capture_supported "),
            "prefix": not_found.format("recording_diagnostics"),
            "append-no-args": invalid.format("userId", "recording_diagnostics_append",
                                             missing.format("recording_diagnostics_append", "userId")),
            "append-no-event": invalid.format("event", "recording_diagnostics_append",
                                              missing.format("recording_diagnostics_append", "event")),
            "append-array-args": invalid.format("userId", "recording_diagnostics_append",
                                                missing.format("recording_diagnostics_append", "userId")),
            "read-bytes": invalid.format(
                "userId", "recording_diagnostics_read",
                "command recording_diagnostics_read expected a value for key userId but the IPC call used a "
                "bytes payload"),
            "notify-no-title": invalid.format("title", "show_native_notification",
                                              missing.format("show_native_notification", "title")),
            "notify-null-title": invalid.format("title", "show_native_notification",
                                                "expected a string, found null"),
            "acl-not-granted": "Command plugin:window-state|save_window_state not allowed by ACL",
            "acl-unknown": "Command plugin:nothing|here not allowed by ACL",
            "name-empty": "Command  not found",
            "name-dot": "Command . not found",
            "name-dot-dot": "Command .. not found",
        }
        for name, text in expected_rejections.items():
            failures.expect_equal(name, main_results.get(name), {"err": text})
        expected_values = {
            "supported": True, "supported-bytes": True, "notify": None,
            "deep-link": None, "append": None, "detach": None, "clear": None, "read-after-clear": [],
            "enable": None,
        }
        for name, value in expected_values.items():
            failures.expect_equal(name, main_results.get(name), {"ok": value})
        failures.expect("err" in main_results.get("too-deep", {}), f"too-deep: {main_results.get('too-deep')!r}")

        read = main_results.get("read", {}).get("ok")
        failures.expect(isinstance(read, list) and len(read) == 1 and read[0]["event"]["kind"] == "start"
                        and read[0]["event"]["pillVisible"] is False
                        and list(read[0]) == ["userId", "event", "shellVersion", "runtimeVersion", "processId",
                                              "window", "osVersion"], f"read: {read!r}")

        failures.expect_equal("event", main_results.get("event"),
                              {"event": "e2e-ping", "payload": {"n": 1}, "timeout": False})

        iframe = results_by_name(reports, "iframe").get("iframe-call", {})
        failures.expect(not ('"ok":true' in iframe.get("body", "") and iframe.get("status") == 200),
                        f"a cross-origin frame reached the bridge: {iframe!r}")

        failures.expect_equal("after-link", main_results.get("after-link"), {"href": "http://localhost:5173/"})
        failures.expect_equal("opened by the desktop", work.opened_urls(), ["https://example.org/e2e-outside"])

        failures.expect_equal("pill-append", results_by_name(reports, "pill").get("pill-append"),
                              {"err": "Invalid diagnostic context"})
        remote = results_by_name(reports, "remote")
        failures.expect_equal("remote-app-command", remote.get("remote-app-command"),
                              {"err": "Command meeting_window_capture_supported not allowed by ACL"})
        failures.expect_equal("remote-facility-command", remote.get("remote-facility-command"),
                              {"err": "Command plugin:deep-link|get_current not allowed by ACL"})
        failures.expect_equal("remote-large-malformed", remote.get("remote-large-malformed"),
                              {"err": "Command meeting_window_capture_supported not allowed by ACL"})

        failures.expect_equal("append-after-enable", main_results.get("append-after-enable"), {"ok": None})
        # One journal of this process for the user, and no off-switch after enable.
        failures.expect(len(journal_files) == 1 and re.fullmatch(
            f"journal-{USER_ID}-journal-{shell.pid}-[0-9]+\\.jsonl", journal_files[0]) is not None,
            f"journal files: {journal_files}")
        failures.expect(len(unresponsive) == 1 and unresponsive[0]["event"]["code"] == 2
                        and unresponsive[0]["window"] == "main", f"unresponsive: {unresponsive}")
        failures.expect(len(process_failures) == 1 and process_failures[0]["window"] == "main",
                        f"process failures: {process_failures}")
        failures.expect(all(done_count(reloaded, window) == 2 for window in ["pill", "live-alert", "live-call"]),
                        "the hidden windows did not show their pages again after the crash")

        failures.expect_equal("visible windows", [t for t in titles if t.startswith("Varnu")], ["Varnu"])
        failures.expect("[recording-diagnostics] setup failed" not in stderr, f"shell stderr: {stderr}")
        if failures.messages:
            work.print_diagnostics(shell)
    failures.finish()


if __name__ == "__main__":
    main()
