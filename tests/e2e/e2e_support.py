"""Shared pieces of the e2e tests: the fixture server, the shell under test, the report file and the
desktop's stand-in browser."""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from contextlib import contextmanager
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


EXIT_SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)


def start_shell(executable, work, env=None, arguments=(), ignored_signals=()):
    """Starts the shell with the exit signals at their default action but those in `ignored_signals`, which
    it starts with ignored (as under nohup, or as a script's background job). The test desktop itself starts
    its command with SIGINT ignored, which the shell would keep."""
    # Appended to, so that the lines of every start of the shell in one test stay.
    stderr = open(work / "shell.stderr", "a")

    def set_exit_signals():
        for exit_signal in EXIT_SIGNALS:
            signal.signal(exit_signal, signal.SIG_IGN if exit_signal in ignored_signals else signal.SIG_DFL)

    return subprocess.Popen([str(executable), *arguments], stdout=subprocess.DEVNULL, stderr=stderr,
                            env=env or os.environ, start_new_session=True, preexec_fn=set_exit_signals)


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


def window_id(title, visible=True):
    """The window titled exactly `title` (a visible one, unless `visible` is false), or None."""
    ids = xdotool("search", *(["--onlyvisible"] if visible else []), "--name", f"^{title}$").split()
    return ids[0] if ids else None


def main_window():
    """The visible window titled Varnu, or None."""
    return window_id("Varnu")


def pdf_pages(path):
    """How many pages the PDF file at `path` holds (its page objects; what cairo writes keeps them
    uncompressed)."""
    return len(re.findall(rb"/Type\s*/Page(?![A-Za-z])", path.read_bytes()))


def process_status(pid):
    """The state letter, parent and process group of process `pid`, from /proc/PID/stat, or None once it is
    gone."""
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return None
    state, parent, group = stat[stat.rindex(")") + 2:].split()[:3]
    return state, int(parent), int(group)


def all_processes():
    """{pid: (state letter, parent, process group)} of every process there is."""
    found = {}
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit() and (status := process_status(entry.name)):
            found[int(entry.name)] = status
    return found


def running(pid):
    """Whether process `pid` runs. One that has ended counts as gone, reaped or not: an ended process (a
    zombie) only waits for its parent, or for init once that has gone, to take its exit status."""
    status = process_status(pid)
    return status is not None and status[0] != "Z"


def running_in_group(pgid):
    """The processes of process group `pgid` that still run."""
    return sorted(pid for pid, (state, _, group) in all_processes().items() if group == pgid and state != "Z")


def children(pid):
    """The shell's child processes: {pid: state letter} ("Z" for one that ended and was never reaped)."""
    return {child: state for child, (state, parent, _) in all_processes().items() if parent == pid}


def web_processes(shell):
    found = []
    for pid in subprocess.run(["pgrep", "-P", str(shell.pid)], capture_output=True, text=True).stdout.split():
        try:
            if "WebKitWebProc" in Path(f"/proc/{pid}/comm").read_text():
                found.append(int(pid))
        except OSError:
            pass  # ended and reaped since it was listed
    return found


def kill_web_processes(shell):
    """Kills the shell's web content processes, as a crash would."""
    for pid in web_processes(shell):
        os.kill(pid, signal.SIGKILL)


def stop_web_processes(shell):
    """Stops the shell's web content processes (SIGSTOP), so that nothing they do can end; answers them."""
    stopped = web_processes(shell)
    for pid in stopped:
        os.kill(pid, signal.SIGSTOP)
    return stopped


def kill_stopped_web_processes(pids):
    """Kills those of the processes stop_web_processes answered that are still there, whether or not the shell
    is."""
    for pid in pids:
        try:
            if "WebKitWebProc" in Path(f"/proc/{pid}/comm").read_text():
                os.kill(pid, signal.SIGKILL)
        except OSError:
            pass  # gone already


def install_stand_in_browser(work):
    """Makes a script that records its arguments, one a line, the desktop's handler for http and https;
    answers the file it records to."""
    opened = work / "opened-urls"
    script = work / "stand-in-browser"
    # Also records the signals it started with blocked, as a hexadecimal mask a line, read by the program
    # itself before anything it runs could change them.
    script.write_text(f"""#!/usr/bin/env python3
import signal, sys
with open("{opened}", "a") as opened:
    opened.write("".join(argument + "\\n" for argument in sys.argv[1:]))
blocked = sum(1 << (held - 1) for held in signal.pthread_sigmask(signal.SIG_BLOCK, []))
with open("{opened}.blocked", "a") as masks:
    masks.write(f"{{blocked:x}}\\n")
""")
    make_default_browser(script)
    return opened


def make_default_browser(script):
    """Makes the executable `script` the desktop's handler for http and https links, which it starts with the
    URL as its one argument."""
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


def reported(name, window=None):
    """A condition on the reports: one named `name` is among them (from `window`, when given)."""
    return lambda reports: any(r["name"] == name and (window is None or r.get("window") == window)
                               for r in reports)


@contextmanager
def stopped_at_exit(process):
    """Stops `process` when the block ends, however it ends."""
    try:
        yield process
    finally:
        stop(process)


class ShellRun:
    """One start of the shell under test, with the fixture server it loads its pages from and the report file
    the pages write to through that server."""

    def __init__(self, process, report):
        self.process = process
        self.report = report

    @property
    def pid(self):
        return self.process.pid

    def reports(self):
        return read_reports(self.report)

    def wait_for(self, done, timeout_s):
        """Waits until done(reports) holds, or the shell ends, or the time is up; answers the reports."""
        return wait_for_reports(self.report, done, timeout_s, self.process)

    def reached(self, name, window=None, timeout_s=60):
        """Whether a report named `name` (from `window`, when given) arrives in time."""
        return reported(name, window)(self.wait_for(reported(name, window), timeout_s))

    def exit_status(self, timeout_s):
        """The shell's exit status once it ends on its own, or None if it still runs after `timeout_s`."""
        try:
            return self.process.wait(timeout=timeout_s)
        except subprocess.TimeoutExpired:
            return None


class Workspace:
    """A test's temporary folder: the pages the fixture server serves, the stand-in browser's record (when the
    test installs one) and the shell's stderr, which collects the lines of every start."""

    def __init__(self, folder, pages, opened):
        self.folder = folder
        self.pages = pages
        self.opened = opened
        self._starts = 0

    def opened_urls(self):
        """What the stand-in browser was asked to open, in order."""
        return self.opened.read_text().split() if self.opened and self.opened.exists() else []

    def blocked_in_the_browser(self):
        """The signals each start of the stand-in browser had blocked, as bit masks."""
        blocked = Path(f"{self.opened}.blocked")
        return [int(mask, 16) for mask in blocked.read_text().split()] if blocked.exists() else []

    def shell_stderr(self):
        return (self.folder / "shell.stderr").read_text()

    def print_diagnostics(self, run, report_chars=None):
        """Prints what the pages of `run` reported (each cut to `report_chars`, when given) and the shell's
        stderr, to explain a failure."""
        reports = [str(r)[:report_chars] for r in run.reports()] if report_chars else run.reports()
        print("reports:", *reports, sep="\n", file=sys.stderr)
        print("shell stderr:\n" + self.shell_stderr(), file=sys.stderr)

    @contextmanager
    def running_shell(self, executable, *arguments, env=None, ignored_signals=()):
        """Serves the pages on 127.0.0.1:5173 and starts the shell (with `env` as its environment, when given,
        and the exit signals of `ignored_signals` ignored); stops both when the block ends. Each start gets a
        fresh report file."""
        report = self.folder / f"report-{self._starts}.jsonl"
        self._starts += 1
        with stopped_at_exit(start_server(self.pages, report, self.folder)):
            with stopped_at_exit(start_shell(executable, self.folder, env=env, arguments=arguments,
                                             ignored_signals=ignored_signals)) as shell:
                yield ShellRun(shell, report)


@contextmanager
def e2e_workspace(pages, writable_pages=False, stand_in_browser=False):
    """A Workspace in a temporary folder that is removed when the block ends, for the fixture pages in
    pages/`pages`. `writable_pages` serves a copy, into which the test may write the files its pages poll for;
    `stand_in_browser` makes the desktop open http and https links with a stand-in that records them."""
    with tempfile.TemporaryDirectory() as temp:
        folder = Path(temp)
        served = HERE / "pages" / pages
        if writable_pages:
            served = shutil.copytree(served, folder / "pages")
        opened = install_stand_in_browser(folder) if stand_in_browser else None
        yield Workspace(folder, served, opened)


def run_rows(pages, run):
    """Calls run(work, failures) in a workspace serving a copy of pages/`pages`, into which the test may write;
    prints the shell's stderr when a row failed, and exits with the verdict."""
    failures = Failures()
    with e2e_workspace(pages, writable_pages=True) as work:
        run(work, failures)
        if failures.messages:
            print("shell stderr:\n" + work.shell_stderr(), file=sys.stderr)
    failures.finish()
