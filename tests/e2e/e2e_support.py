"""Shared pieces of the e2e tests: the fixture server, the shell under test, the report file and the
desktop's stand-in browser."""

import json
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
SERVE = HERE / "frontend" / "serve"


class Failures:
    def __init__(self):
        self.messages = []

    def expect(self, condition, message):
        if not condition:
            self.messages.append(message)

    def expect_equal(self, name, actual, expected):
        self.expect(actual == expected, f"{name}: expected {expected!r}, got {actual!r}")

    def finish(self):
        for message in self.messages:
            print("FAIL " + message, file=sys.stderr)
        sys.exit(1 if self.messages else 0)


def start_server(root, report, work):
    log = open(work / "server.log", "w")
    server = subprocess.Popen([sys.executable, str(SERVE), "--root", str(root), "--report", str(report),
                               "--port", "5173"], stdout=subprocess.PIPE, stderr=log, text=True)
    line = server.stdout.readline()
    if "serving" not in line:
        raise SystemExit(f"the fixture server did not start: {line!r}")
    return server


def start_shell(executable, work, env=None):
    stderr = open(work / "shell.stderr", "w")
    return subprocess.Popen([str(executable)], stdout=subprocess.DEVNULL, stderr=stderr, env=env or os.environ,
                            start_new_session=True)


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def wait_until(condition, timeout_s=10):
    """Polls condition() until it answers something true; answers its last answer."""
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    return condition()


def xdotool(*arguments):
    return subprocess.run(["xdotool", *arguments], capture_output=True, text=True, timeout=10).stdout


def main_window():
    """The visible window titled Varnu, or None."""
    ids = xdotool("search", "--onlyvisible", "--name", "^Varnu$").split()
    return ids[0] if ids else None


def install_stand_in_browser(work):
    """Makes a script that records its arguments, one a line, the desktop's handler for http and https;
    answers the file it records to."""
    opened = work / "opened-urls"
    script = work / "stand-in-browser"
    script.write_text(f'#!/bin/sh\nprintf "%s\\n" "$@" >> "{opened}"\n')
    script.chmod(0o755)
    applications = Path(os.environ["XDG_DATA_HOME"]) / "applications"
    applications.mkdir(parents=True, exist_ok=True)
    (applications / "e2e-browser.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=e2e browser\n"
        f"Exec={script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
    config = Path(os.environ["XDG_CONFIG_HOME"])
    config.mkdir(parents=True, exist_ok=True)
    (config / "mimeapps.list").write_text(
        "[Default Applications]\nx-scheme-handler/http=e2e-browser.desktop\n"
        "x-scheme-handler/https=e2e-browser.desktop\n")
    return opened


def read_reports(report):
    if not report.exists():
        return []
    return [json.loads(line) for line in report.read_text().splitlines() if line.strip()]


def wait_for_reports(report, done, timeout_s, process=None):
    """Polls the report file until done(reports) holds; answers the reports."""
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        reports = read_reports(report)
        if done(reports):
            return reports
        if process is not None and process.poll() is not None:
            break
        time.sleep(0.1)
    return read_reports(report)


def results_by_name(reports, window):
    return {r["name"]: r["result"] for r in reports if r.get("window") == window}
