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
import re
import shutil
import signal
import sys
import threading
import time
from collections import Counter
from pathlib import Path

from e2e_support import Failures, children, e2e_workspace, running, wait_until, web_processes

STATE_FILE = Path(os.environ.get("XDG_CONFIG_HOME", "")) / "ai.tarnwell.app" / ".window-state.json"

# The engine opens files of its own without close-on-exec some seconds after it starts (a watch on the
# system's memory, 5 s in) and keeps them; a library may also hold one for a moment.
ENGINE_SETTLED_S = 10


def left_open_on_exec(pid):
    """What the shell's descriptors above standard error that lack close-on-exec name, sorted: a new image
    inherits them. A socket or a pipe is named by its kind alone, as each image opens its own."""
    names = []
    for descriptor in os.listdir(f"/proc/{pid}/fd"):
        try:
            flags = next(line for line in Path(f"/proc/{pid}/fdinfo/{descriptor}").read_text().splitlines()
                         if line.startswith("flags:"))
            target = os.readlink(f"/proc/{pid}/fd/{descriptor}")
        except (OSError, StopIteration):
            continue  # closed meanwhile
        if int(descriptor) > 2 and not int(flags.split()[1], 8) & os.O_CLOEXEC:
            names.append(re.sub(r":\[\d+\]$", "", target))
    return sorted(names)


def fewest_left_open_on_exec(pid):
    """The fewest of a few looks: a library may hold one for a moment, while an inherited one stays for good."""
    looks = []
    for _ in range(5):
        looks.append(left_open_on_exec(pid))
        time.sleep(0.1)
    return min(looks, key=len)


def beyond(listed, reference):
    """What `listed` holds beyond `reference`, each name as often as it is there more."""
    return sorted((Counter(listed) - Counter(reference)).elements())


def network_processes(pid):
    return [child for child in children(pid) if Path(f"/proc/{child}/comm").read_text().startswith("WebKitNetwork")]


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
            time.sleep(ENGINE_SETTLED_S)
            left_open_at_start = fewest_left_open_on_exec(pid)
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
                # Settled once it holds all that the first image held: one that inherited any holds more.
                wait_until(lambda: not beyond(left_open_at_start, left_open_on_exec(pid)), 20)
                now = children(pid)
                checks = [
                    ("process name", Path(f"/proc/{pid}/comm").read_text().strip(), process_name),
                    ("executable", os.readlink(f"/proc/{pid}/exe"), image),
                    ("earlier image's children left", sorted(earlier & set(now)), []),
                    ("unreaped children", sorted(p for p, state in now.items() if state == "Z"), []),
                    ("descriptors left open on exec beyond the first start's",
                     beyond(fewest_left_open_on_exec(pid), left_open_at_start), []),
                ]
                for check, actual, expected in checks:
                    failures.expect_equal(f"{name}: {check}", actual, expected)
                one_module_folder(failures, name)
            shell.process.send_signal(signal.SIGTERM)
            failures.expect_equal("exit status after the restarts", shell.exit_status(10), 0)
            failures.expect_equal("module folders after the exit", module_folders(), {})
        ends_the_engine_before_the_grace(work, executable, failures)
        if failures.messages:
            print("shell stderr:\n" + work.shell_stderr(), file=sys.stderr)
    failures.finish()


if __name__ == "__main__":
    main()
