#!/usr/bin/env python3
"""The folder the shell writes its web-process module to, inside the test desktop: made where nobody else can
swap it (a link on the way is followed, a place in another user's folder passed over), the web processes load
the module from there, a shell killed outright leaves its folder to the next start, which removes it, and when
no place will do, the shell says why once for each place.

    module_folder_e2e_test.py VARNU_EXECUTABLE
"""

import os
import shutil
import signal
import sys
from pathlib import Path

from e2e_support import Failures, e2e_workspace, kill_web_processes, wait_until, web_processes

FOLDER_GLOB = "trellis-web-process-*"
MODULE = "web-process-tie.so"
RUNTIME = Path(os.environ.get("XDG_RUNTIME_DIR", "/nonexistent"))
CACHE = Path(os.environ.get("XDG_CACHE_HOME", "/nonexistent"))
ANOTHER_USER = 65534


def folders_in(place):
    return sorted(place.glob(FOLDER_GLOB))


def loaded_from(shell):
    """The folders the shell's web processes loaded the module from."""
    folders = set()
    for pid in web_processes(shell):
        try:
            maps = Path(f"/proc/{pid}/maps").read_text()
        except OSError:
            continue  # ended meanwhile
        for line in maps.splitlines():
            if line.endswith("/" + MODULE):
                folders.add(Path(line.split(maxsplit=5)[5]).parent)
    return folders


def environment(**changes):
    """The test's environment with `changes`; None removes a variable."""
    env = dict(os.environ)
    for name, value in changes.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = str(value)
    return env


def ready(shell):
    return shell.reached("ready", timeout_s=60)


def left_by_a_killed_shell(work, executable, failures, name, env, place):
    """A shell killed outright leaves its folder; the next start removes it and makes its own, and its exit
    removes that."""
    with work.running_shell(executable, env=env) as shell:
        if not ready(shell):
            failures.expect(False, f"{name}: the main page never got ready")
            return
        killed = folders_in(place)
        shell.process.send_signal(signal.SIGKILL)
        shell.process.wait()
    failures.expect_equal(f"{name}: folders the killed shell left", len(killed), 1)
    with work.running_shell(executable, env=env) as shell:
        if not ready(shell):
            failures.expect(False, f"{name}: the main page never got ready again")
            return
        now = folders_in(place)
        failures.expect_equal(f"{name}: folders while the next shell runs", len(now), 1)
        failures.expect(not set(killed) & set(now), f"{name}: the killed shell's folder is still there")
        failures.expect_equal(f"{name}: loaded from", loaded_from(shell), set(now))
        shell.process.send_signal(signal.SIGTERM)
        failures.expect_equal(f"{name}: exit status", shell.exit_status(10), 0)
    failures.expect_equal(f"{name}: folders after the exit", folders_in(place), [])


def made_where_nobody_else_can_swap_it(work, executable, failures, name, prepare, expected_place, swap):
    """The runtime folder as `prepare` makes it (answers the value of XDG_RUNTIME_DIR); the folder is made in
    `expected_place`, and the web processes load the module from there, also those started after `swap`, when
    given, has done what the other user could to the runtime folder (and the pages' process crashed)."""
    runtime = prepare(work.folder)
    with work.running_shell(executable, env=environment(XDG_RUNTIME_DIR=runtime)) as shell:
        if not ready(shell):
            failures.expect(False, f"{name}: the main page never got ready")
            return
        made = folders_in(expected_place(work.folder))
        failures.expect_equal(f"{name}: folders made", len(made), 1)
        failures.expect_equal(f"{name}: loaded from", loaded_from(shell), set(made))
        if swap and made:
            swap(work.folder, made[0])
            crashed = set(web_processes(shell))
            kill_web_processes(shell)
            wait_until(lambda: set(web_processes(shell)) - crashed and loaded_from(shell), 30)
            failures.expect_equal(f"{name}: loaded from, after the swap", loaded_from(shell), set(made))
        shell.process.send_signal(signal.SIGTERM)
        failures.expect_equal(f"{name}: exit status", shell.exit_status(10), 0)


def link_of_another_user(folder):
    """The runtime folder is a link that another user owns, to a folder that passes the checks."""
    target = folder / "sticky"
    target.mkdir(mode=0o1777)
    target.chmod(0o1777)
    link = folder / "runtime-link"
    link.symlink_to(target)
    os.lchown(link, ANOTHER_USER, -1)
    return link


def point_the_link_at_a_folder_of_theirs(folder, made):
    """What the link's owner could do once the shell's folder is made: a folder of the same name, with a module
    of theirs (a copy here), where the link now leads."""
    decoy = folder / "decoy"
    (decoy / made.name).mkdir(parents=True)
    shutil.copy2(made / MODULE, decoy / made.name / MODULE)
    link = folder / "runtime-link"
    link.unlink()
    link.symlink_to(decoy)


def inside_another_users_folder(folder):
    """The runtime folder lies inside a folder that another user owns."""
    theirs = folder / "theirs"
    runtime = theirs / "runtime"
    runtime.mkdir(parents=True, mode=0o700)
    os.chown(theirs, ANOTHER_USER, -1)
    return runtime


# (name, how the runtime folder is made, where the folder must be made, what the other user then does)
PLACES_WITH_ANOTHER_USER = [
    ("a runtime folder that is another user's link", link_of_another_user, lambda folder: folder / "sticky",
     point_the_link_at_a_folder_of_theirs),
    ("a runtime folder inside another user's folder", inside_another_users_folder, lambda folder: CACHE, None),
]


def says_once_why_no_place_would_do(work, executable, failures):
    """Without a runtime folder (the cache folder stands in for it), with the cache and temporary folders
    writable by others, the shell runs on and says each place's reason once."""
    name = "no place"
    open_tmp = work.folder / "open-tmp"
    open_tmp.mkdir()
    open_tmp.chmod(0o777)
    CACHE.chmod(0o777)
    try:
        env = environment(XDG_RUNTIME_DIR=None, TMPDIR=open_tmp)
        earlier = len(work.shell_stderr())
        with work.running_shell(executable, env=env) as shell:
            failures.expect(ready(shell), f"{name}: the main page never got ready")
            shell.process.send_signal(signal.SIGTERM)
            failures.expect_equal(f"{name}: exit status", shell.exit_status(10), 0)
        lines = [line for line in work.shell_stderr()[earlier:].splitlines() if "will not end with the shell" in line]
        failures.expect_equal(f"{name}: lines", len(lines), 1)
        if lines:
            failures.expect_equal(f"{name}: the cache folder's reason", lines[0].count(f"{CACHE}: writable by others"), 1)
            failures.expect_equal(f"{name}: the temporary folder's reason", lines[0].count(f"{open_tmp}: writable by others"), 1)
    finally:
        CACHE.chmod(0o700)


def main():
    executable = Path(sys.argv[1])
    failures = Failures()
    CACHE.mkdir(parents=True, exist_ok=True)
    with e2e_workspace("session_end", writable_pages=True) as work:
        left_by_a_killed_shell(work, executable, failures, "in the runtime folder", None, RUNTIME)
        left_by_a_killed_shell(work, executable, failures, "in the cache folder, without a runtime folder",
                               environment(XDG_RUNTIME_DIR=None), CACHE)
        if os.geteuid() == 0:
            for name, prepare, expected_place, swap in PLACES_WITH_ANOTHER_USER:
                made_where_nobody_else_can_swap_it(work, executable, failures, name, prepare, expected_place, swap)
        else:
            print("not run: the rows with another user's link and folder (only root can give them away)")
        says_once_why_no_place_would_do(work, executable, failures)
        if failures.messages:
            print("shell stderr:\n" + work.shell_stderr(), file=sys.stderr)
    failures.finish()


if __name__ == "__main__":
    main()
