#!/usr/bin/env python3
"""Restarts, inside the test desktop: the shell, installed in a folder of its own, restarts three times, then
once more after its file was replaced by a rename, as an update replaces it, once after the file was removed,
and once after it was put back. Each new image runs the file installed at that path, under the program's own
name (the running image again while nothing is there), with no process of an earlier image left (running or
unreaped) and no descriptor of an earlier image carried over.

    restart_e2e_test.py VARNU_EXECUTABLE
"""

import json
import os
import shutil
import signal
import sys
import threading
import time
from pathlib import Path

from e2e_support import Failures, children, e2e_workspace, wait_until, web_processes

STATE_FILE = Path(os.environ.get("XDG_CONFIG_HOME", "")) / "ai.tarnwell.app" / ".window-state.json"


def descriptors_left_open_on_exec(pid):
    """How many of the shell's descriptors above standard error lack close-on-exec: a new image inherits them.
    Libraries open the same ones at each start, so an image that inherits none has as many as the first. The
    fewest of a few looks: a library may hold one for a moment, while an inherited one stays for good."""
    looks = []
    for _ in range(5):
        looks.append(count_left_open_on_exec(pid))
        time.sleep(0.1)
    return min(looks)


def count_left_open_on_exec(pid):
    count = 0
    for descriptor in os.listdir(f"/proc/{pid}/fdinfo"):
        try:
            flags = next(line for line in Path(f"/proc/{pid}/fdinfo/{descriptor}").read_text().splitlines()
                         if line.startswith("flags:"))
        except (OSError, StopIteration):
            continue  # closed meanwhile
        count += int(descriptor) > 2 and not int(flags.split()[1], 8) & os.O_CLOEXEC
    return count


def ready_count(reports):
    return sum(r["name"] == "ready" for r in reports)


def replace_by_rename(installed, executable):
    """Writes a new copy beside the installed file and renames it over, as the updater does."""
    replacement = installed.with_name(installed.name + ".new")
    shutil.copy2(executable, replacement)
    os.replace(replacement, installed)


def restart(work, shell, round_number, **then_too):
    """Has the page ask for a restart (`then_too` adds the page's other fields of /then.json); answers whether
    the new image's page got ready."""
    then = work.pages / "then.json"
    then.write_text(json.dumps({"call": "plugin:process|restart", **then_too}))
    calling = wait_until(lambda: sum(r["name"] == "calling" for r in shell.reports()) == round_number, 30)
    then.unlink()
    if not calling:
        return False
    # Not waited for once the shell has ended, as a failed restart ends it.
    reports = shell.wait_for(lambda reports: ready_count(reports) == round_number + 1, 60)
    return ready_count(reports) == round_number + 1


def module_folders():
    """The folders holding the engine's web-process module, in the session's runtime folder: {name: (mode,
    files)}."""
    return {folder.name: (folder.stat().st_mode & 0o7777, sorted(path.name for path in folder.iterdir()))
            for folder in Path(os.environ["XDG_RUNTIME_DIR"]).glob("trellis-web-process-*")}


def one_module_folder(failures, name):
    folders = module_folders()
    failures.expect_equal(f"{name}: module folders", list(folders.values()), [(0o700, ["web-process-tie.so"])])


def network_processes(pid):
    return [child for child in children(pid) if Path(f"/proc/{child}/comm").read_text().startswith("WebKitNetwork")]


def stop_when(condition, pids, timeout_s=30):
    """Stops the processes (SIGSTOP) as soon as condition() holds, polled every millisecond."""
    deadline = time.monotonic() + timeout_s
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.001)
    for pid in pids:
        os.kill(pid, signal.SIGSTOP)


# localStorage written this long before the page asks for a restart.
STORED_BEFORE_MS = [0, 300]
# How long a restart may take, from the page's call to the new image's page ready, when the engine's network
# process does not end by itself (it is stopped).
STOPPED_NETWORK_RESTART_S = 10


def keeps_what_the_page_stored(work, executable, failures):
    """The new image's page finds what the page stored just before it asked for the restart; a network process
    that cannot end holds the restart only for a bounded time."""
    with work.running_shell(executable) as shell:
        if not wait_until(lambda: ready_count(shell.reports()) == 1, 60):
            failures.expect(False, "storage: the main page never got ready")
            return
        for round_number, before_ms in enumerate(STORED_BEFORE_MS, start=1):
            name = f"localStorage written {before_ms} ms before a restart"
            stored = f"stored {before_ms} ms before"
            if not restart(work, shell, round_number, store=stored, store_ms=before_ms):
                failures.expect(False, f"{name}: the new image never got ready")
                return
            found = [r["result"].get("stored") for r in shell.reports() if r["name"] == "ready"][-1]
            failures.expect_equal(f"{name}: found by the new image", found, stored)
        name = "restart with the network process stopped"
        # Stopped once the restart's exit has written the window state: the page's own requests, the call
        # among them, need it until then.
        STATE_FILE.unlink(missing_ok=True)
        network = network_processes(shell.pid)
        stopping = threading.Thread(target=stop_when, args=(STATE_FILE.exists, network))
        stopping.start()
        asked_at = time.monotonic()
        came_back = restart(work, shell, len(STORED_BEFORE_MS) + 1)
        took_s = time.monotonic() - asked_at
        stopping.join()
        stopped = [pid for pid in network if Path(f"/proc/{pid}").exists()]
        failures.expect(came_back, f"{name}: the new image never got ready")
        failures.expect(took_s < STOPPED_NETWORK_RESTART_S, f"{name}: took {took_s:.1f} s")
        failures.expect_equal(f"{name}: stopped processes left", stopped, [])
        shell.process.send_signal(signal.SIGTERM)
        failures.expect_equal(f"{name}: exit status", shell.exit_status(10), 0)


def rounds(installed, executable):
    """Each restart: its name, what is done to the installed file before it, and the process name and
    executable of the new image."""
    runs_installed = ("varnu", str(installed))
    return [
        ("restart 1", None, runs_installed),
        ("restart 2", None, runs_installed),
        ("restart 3", None, runs_installed),
        ("restart after a rename", lambda: replace_by_rename(installed, executable), runs_installed),
        # Nothing to start at the path: the running image starts again, under the name the kernel gives it.
        ("restart after a removal", installed.unlink, ("exe", f"{installed} (deleted)")),
        # That image was started from the deleted file; the path it read at its start still names the
        # installed one.
        ("restart after the file came back", lambda: shutil.copy2(executable, installed), runs_installed),
    ]


# The restart's grace: a child of the old image still there this long after the restart began to end them is
# killed. The exit writes the window state before that begins.
CHILD_GRACE_S = 2


def running(pid):
    """Whether `pid` runs (a zombie has ended)."""
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return False
    return stat[stat.rindex(")") + 2] != "Z"


def ended_after_the_state(pids, timeout_s=30):
    """Watches `pids`, polled every millisecond, until each has ended and the exit has written the window
    state; answers how long after the state was written each was seen to have ended (None: not seen), by
    pid."""
    deadline = time.monotonic() + timeout_s
    ended_at = {}
    written_at = None
    while (len(ended_at) < len(pids) or written_at is None) and time.monotonic() < deadline:
        for pid in pids:
            if pid not in ended_at and not running(pid):
                ended_at[pid] = time.time()
        if written_at is None and STATE_FILE.exists():
            # When it was written, not when this saw it: a late look would make the ends seem sooner.
            written_at = STATE_FILE.stat().st_mtime
        time.sleep(0.001)
    return {pid: ended_at[pid] - written_at if pid in ended_at and written_at else None for pid in pids}


def ends_the_engine_before_the_grace(work, executable, failures):
    """The restart's end of the old image's processes, as at the shell's own end: the network process ends by
    itself once its connections are shut down, and a hung page's web process is killed at once. Neither is
    left for the grace's kill: each has ended less than the grace after the exit wrote the window state, which
    comes before the grace begins."""
    rows = [
        ("after a plain restart, the old network process", {}, lambda shell: network_processes(shell.pid)),
        ("with the page hung, the old web process", {"hang": True}, web_processes),
    ]
    with work.running_shell(executable) as shell:
        if not wait_until(lambda: ready_count(shell.reports()) == 1, 60):
            failures.expect(False, "ending the engine: the main page never got ready")
            return
        for round_number, (name, then_too, processes) in enumerate(rows, start=1):
            STATE_FILE.unlink(missing_ok=True)
            watched = processes(shell)
            ended = {}
            watching = threading.Thread(target=lambda: ended.update(ended_after_the_state(watched)))
            watching.start()
            came_back = restart(work, shell, round_number, **then_too)
            watching.join()
            failures.expect(came_back, f"{name}: the new image never got ready")
            failures.expect(watched, f"{name}: none found")
            for pid, after_s in ended.items():
                took = "was not seen to end" if after_s is None else f"ended {after_s:.2f} s"
                failures.expect(after_s is not None and after_s < CHILD_GRACE_S,
                                f"{name} {pid} {took} after the exit wrote the window state; the grace would "
                                f"kill it at {CHILD_GRACE_S} s")
        shell.process.send_signal(signal.SIGTERM)
        failures.expect_equal("ending the engine: exit status", shell.exit_status(10), 0)


def main():
    executable = Path(sys.argv[1])
    failures = Failures()
    # The session-end pages report "ready" on every load and call a command when the test asks.
    with e2e_workspace("session_end", writable_pages=True) as work:
        installed = work.folder / "installed" / "varnu"
        installed.parent.mkdir()
        shutil.copy2(executable, installed)
        with work.running_shell(installed) as shell:
            if not wait_until(lambda: ready_count(shell.reports()) == 1, 60):
                failures.expect(False, "the main page never got ready")
                failures.finish()
            pid = shell.pid
            left_open_at_start = descriptors_left_open_on_exec(pid)
            one_module_folder(failures, "first start")
            for round_number, (name, change, (process_name, image)) in enumerate(
                    rounds(installed, executable), start=1):
                if change:
                    change()
                earlier = set(children(pid))
                if not restart(work, shell, round_number):
                    failures.expect(False, f"{name}: the new image never got ready")
                    break
                wait_until(lambda: not earlier & set(children(pid)), 10)
                now = children(pid)
                checks = [
                    ("process name", Path(f"/proc/{pid}/comm").read_text().strip(), process_name),
                    ("executable", os.readlink(f"/proc/{pid}/exe"), image),
                    ("earlier image's children left", sorted(earlier & set(now)), []),
                    ("unreaped children", sorted(p for p, state in now.items() if state == "Z"), []),
                    ("descriptors left open on exec beyond the first start's",
                     max(descriptors_left_open_on_exec(pid) - left_open_at_start, 0), 0),
                ]
                for check, actual, expected in checks:
                    failures.expect_equal(f"{name}: {check}", actual, expected)
                one_module_folder(failures, name)
            shell.process.send_signal(signal.SIGTERM)
            failures.expect_equal("exit status after the restarts", shell.exit_status(10), 0)
            failures.expect_equal("module folders after the exit", module_folders(), {})
        keeps_what_the_page_stored(work, executable, failures)
        ends_the_engine_before_the_grace(work, executable, failures)
        if failures.messages:
            print("shell stderr:\n" + work.shell_stderr(), file=sys.stderr)
    failures.finish()


if __name__ == "__main__":
    main()
