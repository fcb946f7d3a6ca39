#!/usr/bin/env python3
"""Cookies, inside the test desktop: those with an expiry, the page's own and the server's HttpOnly ones, are
kept across an exit and a fresh start, a restart, and the shell killed outright a moment after they were set;
session cookies end with the shell. The store lies beside the pages' storage, and neither it nor its folder
is open to other users, also where an earlier start left them open. Where its folder cannot be made, the
shell says so in one line and runs on.

    cookie_e2e_test.py VARNU_EXECUTABLE
"""

import json
import os
import signal
import sys
import time
from pathlib import Path

from e2e_support import run_rows, wait_until

DATA_HOME = Path(os.environ.get("XDG_DATA_HOME", "/nonexistent"))
COOKIE_FILE = "cookies.sqlite"
KEPT = ["page_kept", "server_kept"]
SESSION = ["page_session", "server_session"]
# How long after the cookies were set the shell is killed outright.
KILLED_AFTER_S = 0.5


def parse_cookies(text):
    return dict(part.split("=", 1) for part in text.split("; ") if "=" in part)


def last_report(shell, name):
    found = [r["result"] for r in shell.reports() if r["name"] == name]
    return found[-1] if found else None


def ready(shell, count=1):
    """Whether the main page has reported "ready" `count` times (once more for each restart)."""
    return wait_until(lambda: sum(r["name"] == "ready" for r in shell.reports()) >= count, 60)


def set_cookies(work, shell, tag, call=None):
    """Has the page set the round's cookies (and then make `call`, when given); answers what the server saw
    once they were set, or None."""
    then = work.pages / "then.json"
    then.write_text(json.dumps({"round": tag, "call": call}))
    done = shell.wait_for(lambda reports: any(r["name"] == "set" and r["result"]["round"] == tag
                                              for r in reports), 30)
    then.unlink()
    found = [r["result"] for r in done if r["name"] == "set" and r["result"]["round"] == tag]
    return parse_cookies(found[0]["server"]) if found else None


def store_modes(data):
    """The modes of the pages' data folder (".") and of the cookie files in it, SQLite's side files among
    them: {name: mode}."""
    if not data.is_dir():
        return {}
    return {".": data.stat().st_mode & 0o777,
            **{path.name: path.stat().st_mode & 0o777 for path in data.glob(COOKIE_FILE + "*")}}


def closed_to_others(failures, name, data):
    modes = store_modes(data)
    failures.expect(COOKIE_FILE in modes, f"{name}: no {COOKIE_FILE} in {data}")
    failures.expect_equal(f"{name}: open to others", {n: oct(m) for n, m in modes.items() if m & 0o077}, {})


def exited(shell, failures, name):
    failures.expect_equal(f"{name}: exit status", shell.exit_status(30), 0)


def restarted(shell, failures, name):
    """What the new image's page found."""
    return ready(shell, 2) and last_report(shell, "ready")


def killed(shell, failures, name):
    time.sleep(KILLED_AFTER_S)
    shell.process.send_signal(signal.SIGKILL)
    shell.process.wait()


# (name, the page's call once the cookies are set, how the shell ends (answering what a restart's page found),
# the cookies the next start must have as they were set: the session cookies are checked where the shell ended)
ROUNDS = [
    ("an exit and a fresh start", "plugin:process|exit", exited, KEPT + SESSION),
    ("a restart", "plugin:process|restart", restarted, KEPT),
    (f"a SIGKILL {KILLED_AFTER_S} s after they were set", None, killed, KEPT + SESSION),
]


def leave_open_to_others(data):
    """The store as an earlier start (or the user) may have left it."""
    data.chmod(0o755)
    if (data / COOKIE_FILE).exists():
        (data / COOKIE_FILE).chmod(0o644)


def kept_across(work, executable, failures):
    # Where the engine keeps the pages' storage: a folder named after the program.
    data = DATA_HOME / executable.name
    for number, (name, call, end, checked) in enumerate(ROUNDS, start=1):
        tag = f"round{number}"
        # The first start makes the store; the second finds it open to others.
        if number == 2 and data.is_dir():
            leave_open_to_others(data)
        with work.running_shell(executable) as shell:
            if not ready(shell):
                failures.expect(False, f"{name}: the main page never got ready")
                continue
            if number == 2:
                closed_to_others(failures, "left open to others before a start", data)
            set_now = set_cookies(work, shell, tag, call)
            failures.expect_equal(f"{name}: cookies the server got once they were set",
                                  {n: v for n, v in (set_now or {}).items() if n in KEPT + SESSION},
                                  {n: tag for n in KEPT + SESSION})
            if number == 1:
                closed_to_others(failures, "made by the shell", data)
            found = end(shell, failures, name)
        if end is not restarted:
            with work.running_shell(executable) as again:
                found = again.reached("ready") and last_report(again, "ready")
        if not found:
            failures.expect(False, f"{name}: the next start's page never got ready")
            continue
        server = parse_cookies(found["server"])
        failures.expect_equal(f"{name}: cookies the server got from the next start",
                              {n: v for n, v in server.items() if n in checked}, {n: tag for n in KEPT})
        failures.expect_equal(f"{name}: the page's own cookie at the next start",
                              parse_cookies(found["page"]).get("page_kept"), tag)
    failures.expect((data / "localstorage").is_dir() and (data / COOKIE_FILE).is_file(),
                    f"the cookie store does not lie beside the pages' storage in {data}")
    closed_to_others(failures, "after the rounds", data)


def no_folder_for_them(work, executable, failures):
    """Where the store's folder cannot be made (a file of that name), the shell says so once and runs on, its
    cookies kept for the session."""
    name = "no folder for the store"
    data_home = work.folder / "blocked-data"
    data_home.mkdir()
    (data_home / executable.name).write_text("not a folder")
    earlier = len(work.shell_stderr())
    with work.running_shell(executable, env={**os.environ, "XDG_DATA_HOME": str(data_home)}) as shell:
        if not ready(shell):
            failures.expect(False, f"{name}: the main page never got ready")
            return
        set_now = set_cookies(work, shell, "blocked")
        failures.expect_equal(f"{name}: cookies the server got once they were set",
                              {n: v for n, v in (set_now or {}).items() if n in KEPT},
                              {n: "blocked" for n in KEPT})
        shell.process.send_signal(signal.SIGTERM)
        failures.expect_equal(f"{name}: exit status", shell.exit_status(10), 0)
    lines = [line for line in work.shell_stderr()[earlier:].splitlines() if "cookie" in line.lower()]
    failures.expect(len(lines) == 1 and lines[0].startswith("[trellis] "),
                    f"{name}: expected one line beginning with [trellis], got {lines!r}")


def main():
    executable = Path(sys.argv[1])

    def run(work, failures):
        kept_across(work, executable, failures)
        no_folder_for_them(work, executable, failures)

    run_rows("cookies", run)


if __name__ == "__main__":
    main()
