#!/usr/bin/env python3
"""The program the shell opens a link in, inside the test desktop: it runs in a session of its own, so a
terminal's Ctrl-C (SIGINT), its closing (SIGHUP) or a SIGTERM to the shell's whole process group ends the
shell, with its own exit, but not the user's browser.

    link_program_session_e2e_test.py VARNU_EXECUTABLE
"""

import json
import os
import signal
import sys
import time
from pathlib import Path

from e2e_support import Failures, e2e_workspace, make_default_browser, reported, wait_until

URL = "https://example.org/e2e-link-program-session"
GROUP_SIGNALS = (signal.SIGINT, signal.SIGHUP, signal.SIGTERM)
# How long the browser must outlive the shell; and how long it lives at most, should the test not end it.
OUTLIVED_S = 1.5
BROWSER_LIVES_S = 150


def install_lasting_browser(folder):
    """Makes a browser that records "PID PGID SID" a line and then stays, the desktop's handler for links;
    answers its script and its record."""
    record = folder / "browser-processes"
    script = folder / "lasting-browser"
    script.write_text(f"""#!/usr/bin/env python3
import os, time
with open("{record}", "a") as record:
    record.write(f"{{os.getpid()}} {{os.getpgid(0)}} {{os.getsid(0)}}\\n")
time.sleep({BROWSER_LIVES_S})
""")
    make_default_browser(script)
    return script, record


def browser_processes(record):
    """The browsers started so far, as (pid, pgid, sid)."""
    lines = record.read_text().splitlines() if record.exists() else []
    return [tuple(int(number) for number in line.split()) for line in lines]


def running(pid, script):
    """Whether `pid` is still the browser (not ended, not a zombie, not a number used again)."""
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
        command_line = Path(f"/proc/{pid}/cmdline").read_bytes()
    except OSError:
        return False
    return stat[stat.rindex(")") + 2] != "Z" and str(script).encode() in command_line


def open_link_then_signal_the_group(work, executable, failures, script, record, sent):
    name = f"{sent.name} to the group"
    with work.running_shell(executable) as shell:
        if not shell.reached("ready", timeout_s=60):
            failures.expect(False, f"{name}: the main page never got ready")
            return
        known = len(browser_processes(record))
        request = work.pages / "then.json"
        request.write_text(json.dumps({"call": "plugin:shell|open", "args": {"url": URL}}))
        answers = [r["result"] for r in shell.wait_for(reported("answered"), 30) if r["name"] == "answered"]
        request.unlink()
        failures.expect_equal(f"{name}: the page's open", answers, [{"ok": None}])
        if not wait_until(lambda: len(browser_processes(record)) > known, 10):
            failures.expect(False, f"{name}: the browser never started")
            return
        browser, group, session = browser_processes(record)[-1]
        shell_session = os.getsid(shell.pid)
        failures.expect(session != shell_session, f"{name}: the browser runs in the shell's session {session}")
        failures.expect(group != os.getpgid(shell.pid), f"{name}: the browser runs in the shell's group {group}")
        os.killpg(shell.pid, sent)
        failures.expect_equal(f"{name}: the shell's exit status", shell.exit_status(10), 0)
        time.sleep(OUTLIVED_S)
        failures.expect(running(browser, script), f"{name}: the browser ended with the shell")


def main():
    executable = Path(sys.argv[1])
    failures = Failures()
    # The session-end page reports "ready" and makes a call when the test asks.
    with e2e_workspace("session_end", writable_pages=True) as work:
        script, record = install_lasting_browser(work.folder)
        try:
            for sent in GROUP_SIGNALS:
                open_link_then_signal_the_group(work, executable, failures, script, record, sent)
        finally:
            for browser, _, _ in browser_processes(record):
                if running(browser, script):
                    os.kill(browser, signal.SIGKILL)
        if failures.messages:
            print("shell stderr:\n" + work.shell_stderr(), file=sys.stderr)
    failures.finish()


if __name__ == "__main__":
    main()
