#!/usr/bin/env python3
"""The end of a session, inside the test desktop: the signals a desktop or a terminal sends end the shell as
its own exit does, with the window state written and exit status 0, also when a second signal follows at
once (a desktop ending a session sends SIGTERM and then SIGHUP), when the signal comes during start-up, during
a restart's exit (the restart becomes a plain exit), while the print dialog is open (it is cancelled:
nothing is printed), as the page begins to be printed (the print runs to its end first, or is cut short after
5 s when it cannot end), and when a terminal's Ctrl-C or a session's end sends it to the whole process group
just as the engine starts a process, at the shell's start, at a restart's and as it loads the pages again
after a crash of their process. With the page hung, every way of ending (and the shell killed outright)
leaves none of the engine's processes behind.

    session_end_e2e_test.py VARNU_EXECUTABLE SLOW_START_MODULE
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import time
from contextlib import contextmanager
from pathlib import Path

from e2e_support import (Failures, children, e2e_workspace, kill_stopped_web_processes, kill_web_processes,
                         pdf_pages, reported, stop_web_processes, wait_until, window_id, xdotool)

STATE_FILE = Path(os.environ.get("XDG_CONFIG_HOME", "")) / "ai.tarnwell.app" / ".window-state.json"
SAVED_BY_THE_PAGE = (900, 650)
# Where the print dialog's "Print to File" writes (without a documents folder, into the current one).
DOCUMENTS = Path(os.environ.get("HOME", "")) / "Documents"
# The theme's colour of a chosen row, and how many of its pixels a chosen row of the printer list makes.
CHOSEN_ROW_RGB = bytes.fromhex("3584e4")
CHOSEN_ROW_PIXELS = 2000

# (name, signals sent one after the other, pause between them in seconds)
ONCE_READY = [
    ("SIGTERM", [signal.SIGTERM], 0),
    ("SIGINT", [signal.SIGINT], 0),
    ("SIGHUP", [signal.SIGHUP], 0),
    ("SIGTERM then SIGHUP 1 ms later", [signal.SIGTERM, signal.SIGHUP], 0.001),
]

# (name, signals sent as the page begins to be printed, or the call the page then makes itself, whether the
# pages' processes are then stopped, so that the print cannot end)
AS_PRINTING_BEGINS = [
    ("SIGTERM as the page begins to print", [signal.SIGTERM], None, False),
    ("process|exit from the page as it begins to print", [], "plugin:process|exit", False),
    ("SIGTERM as the page begins to print, the pages' processes then stopped", [signal.SIGTERM], None, True),
]
# Long enough that the print is still running when the exit begins.
PRINTED_PAGES = 150
# Long enough that the print is still running when its page's process is stopped (about a second here).
STOPPED_PRINT_PAGES = 3000
# How long the exit waits for a print that cannot end, and what it then says on stderr.
PRINT_BOUND_S = 5
CUT_SHORT = "[trellis] a print was cut short by the exit"


def saved_size():
    try:
        main = json.loads(STATE_FILE.read_text()).get("main", {})
    except (OSError, ValueError):
        return None
    return main.get("width"), main.get("height")


def left_temporary_files():
    return sorted(path.name for path in STATE_FILE.parent.glob(STATE_FILE.name + ".new-*"))


def wait_closely(condition, timeout_s):
    """Polls condition() every millisecond, for a signal that must come within a short phase."""
    deadline = time.monotonic() + timeout_s
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.001)
    return True


def send(process, signals, pause_s):
    for index, sent in enumerate(signals):
        if index:
            time.sleep(pause_s)
        process.send_signal(sent)


def ends_once_ready(work, executable, failures, name, signals, pause_s):
    STATE_FILE.unlink(missing_ok=True)
    with work.running_shell(executable) as shell:
        reports = shell.wait_for(reported("ready"), 60)
        ready = next((r["result"] for r in reports if r["name"] == "ready"), None)
        if ready is None:
            failures.expect(False, f"{name}: the main page never got ready")
            return
        failures.expect_equal(f"{name}: size before the signal", ready["size"],
                              {"ok": {"width": SAVED_BY_THE_PAGE[0], "height": SAVED_BY_THE_PAGE[1]}})
        send(shell.process, signals, pause_s)
        failures.expect_equal(f"{name}: exit status", shell.exit_status(10), 0)
        failures.expect_equal(f"{name}: saved size", saved_size(), SAVED_BY_THE_PAGE)
        failures.expect_equal(f"{name}: temporary files left", left_temporary_files(), [])


def ends_during_start_up(work, executable, slow_start_module, failures):
    """The toolkit's start is held by a module, so the signal comes before the event loop runs; the saved
    state stays."""
    name = "SIGTERM during start-up"
    STATE_FILE.parent.mkdir(parents=True, exist_ok=True)
    STATE_FILE.write_text(json.dumps({"main": {
        "width": SAVED_BY_THE_PAGE[0], "height": SAVED_BY_THE_PAGE[1], "x": 10, "y": 20, "prev_x": 10,
        "prev_y": 20, "maximized": False, "visible": True, "decorated": True, "fullscreen": False}}))
    marker = work.folder / "holding"
    environment = dict(os.environ, GTK_MODULES=str(slow_start_module), SLOW_START_MARKER=str(marker),
                       SLOW_START_SECONDS="3")
    with work.running_shell(executable, env=environment) as shell:
        if not wait_until(marker.exists, 30):
            failures.expect(False, f"{name}: the shell never reached the toolkit's start")
            return
        sent_at = time.monotonic()
        shell.process.send_signal(signal.SIGTERM)
        failures.expect_equal(f"{name}: exit status", shell.exit_status(15), 0)
        # The module holds 3 s; the windows are not made after it.
        failures.expect(time.monotonic() - sent_at < 8, f"{name}: the shell took too long to end")
        failures.expect_equal(f"{name}: saved size", saved_size(), SAVED_BY_THE_PAGE)
        failures.expect(not any(r["name"] == "ready" for r in shell.reports()),
                        f"{name}: the windows were made after the signal")


@contextmanager
def shell_calling(work, executable, command, failures, name, **then):
    """Starts the shell with no saved state and, once its main page is ready, has the page call `command`
    (`then` adds the page's other fields of /then.json); yields the run once the page is calling, or None when
    it never got that far. The request is taken back before the command runs, so that a page loaded again
    (after a restart) does not call it again."""
    STATE_FILE.unlink(missing_ok=True)
    with work.running_shell(executable) as shell:
        if not shell.reached("ready", timeout_s=60):
            failures.expect(False, f"{name}: the main page never got ready")
            yield None
            return
        request = work.pages / "then.json"
        request.write_text(json.dumps({"call": command, **then}))
        calling = shell.reached("calling", timeout_s=30)
        request.unlink()
        failures.expect(calling, f"{name}: the page never called {command}")
        yield shell if calling else None


def ends_during_a_restart(work, executable, failures):
    """A page asks for a restart and the desktop ends the session while the restart's exit runs (the state
    has just been written): the shell ends there, no new image starts."""
    name = "SIGTERM during a restart's exit"
    with shell_calling(work, executable, "plugin:process|restart", failures, name) as shell:
        if shell is None:
            return
        if not wait_closely(STATE_FILE.exists, 10):
            failures.expect(False, f"{name}: the restart's exit never wrote the state")
            return
        shell.process.send_signal(signal.SIGTERM)
        failures.expect_equal(f"{name}: exit status", shell.exit_status(10), 0)
        failures.expect_equal(f"{name}: pages ready", sum(r["name"] == "ready" for r in shell.reports()), 1)
        failures.expect_equal(f"{name}: saved size", saved_size(), SAVED_BY_THE_PAGE)
        failures.expect_equal(f"{name}: temporary files left", left_temporary_files(), [])


def give_the_desktop_a_documents_folder():
    DOCUMENTS.mkdir(parents=True, exist_ok=True)
    (Path(os.environ["XDG_CONFIG_HOME"]) / "user-dirs.dirs").write_text('XDG_DOCUMENTS_DIR="$HOME/Documents"\n')


def printer_chosen(dialog):
    pixels = subprocess.run(["import", "-window", dialog, "-depth", "8", "rgb:-"], capture_output=True,
                            timeout=10).stdout
    return pixels.count(CHOSEN_ROW_RGB) >= CHOSEN_ROW_PIXELS


def choose_print_to_file(dialog):
    """The desktop has no printer: the dialog opens with none chosen, and OK would print nothing. Chooses the
    one it lists, "Print to File", with the keyboard as a user would (the dialog fills the list in its own
    time); answers whether the dialog shows it chosen."""
    xdotool("windowactivate", "--sync", dialog)
    xdotool("key", "Tab")
    deadline = time.monotonic() + 10
    while not printer_chosen(dialog):
        if time.monotonic() > deadline:
            return False
        xdotool("key", "Down")
        time.sleep(0.2)
    return True


def visible_windows():
    return set(xdotool("search", "--onlyvisible", "--classname", ".").split())


def ends_with_the_print_dialog_open(work, executable, failures, asking):
    """The print dialog runs a loop of its own, and its question whether to replace the file it would print to
    one inside it: the exit cancels both rather than wait for the user, and rather than print."""
    name = ("SIGTERM then SIGHUP 1 ms later with the print dialog open"
            f"{', asking whether to replace the file' if asking else ''}")
    give_the_desktop_a_documents_folder()
    for path in DOCUMENTS.iterdir():
        path.unlink()
    earlier = b"%PDF-1.4 an earlier print\n"
    if asking:
        (DOCUMENTS / "output.pdf").write_bytes(earlier)
    with shell_calling(work, executable, "plugin:webview|print", failures, name) as shell:
        if shell is None:
            return
        dialog = wait_until(lambda: window_id("Print"), 30)
        if not dialog:
            failures.expect(False, f"{name}: no print dialog")
            return
        if not choose_print_to_file(dialog):
            failures.expect(False, f"{name}: the print dialog never showed its printer chosen")
            return
        if asking:
            shown = visible_windows()
            xdotool("key", "Return")
            if not wait_until(lambda: visible_windows() - shown, 10):
                failures.expect(False, f"{name}: the print dialog never asked")
                return
        sent_at = time.monotonic()
        send(shell.process, [signal.SIGTERM, signal.SIGHUP], 0.001)
        failures.expect_equal(f"{name}: exit status", shell.exit_status(10), 0)
        failures.expect(time.monotonic() - sent_at < 3, f"{name}: the shell took too long to end")
        failures.expect_equal(f"{name}: saved size", saved_size(), SAVED_BY_THE_PAGE)
        printed = {path.name: path.read_bytes() for path in DOCUMENTS.iterdir()}
        failures.expect_equal(f"{name}: printed", printed, {"output.pdf": earlier} if asking else {})


# A signal to the whole process group, sent as the engine starts its first process (at the shell's start, or
# at a restart's start of the new image) and a few moments later: (signal, seconds after that process
# appeared).
TO_THE_GROUP = [(sent, delay_s) for sent in (signal.SIGINT, signal.SIGTERM) for delay_s in (0, 0.005, 0.02, 0.1)]


def new_child(pid, known, timeout_s):
    """Polls closely for a child of `pid` not in `known`: the engine starting a process."""
    return wait_closely(lambda: set(children(pid)) - known, timeout_s)


def exit_signals_watched(pid, sent):
    """Whether the shell's code has the signal in hand (held or caught): before that, early in the load of
    the program's libraries, it takes its default action, as the README says."""
    try:
        masks = {line.split(":")[0]: int(line.split()[1], 16)
                 for line in Path(f"/proc/{pid}/status").read_text().splitlines()
                 if line.startswith(("SigBlk:", "SigCgt:"))}
    except OSError:
        return False
    return bool((masks.get("SigBlk", 0) | masks.get("SigCgt", 0)) & (1 << (sent - 1)))


def group_left(pgid):
    return subprocess.run(["pgrep", "-g", str(pgid)], capture_output=True, text=True).stdout.split()


def call_a_restart(work, shell):
    then = work.pages / "then.json"
    then.write_text(json.dumps({"call": "plugin:process|restart"}))
    shell.reached("calling", timeout_s=30)
    then.unlink()


# What makes the engine start a process once the main page is ready (nothing: the shell's own start).
ENGINE_STARTS = [("", None), (" of a restart", call_a_restart),
                 (" to load the pages again after a crash", lambda work, shell: kill_web_processes(shell))]


def ends_by_a_signal_to_the_group(work, executable, failures):
    """The engine's processes are in the shell's process group: the signal reaches them too, as they start.
    The shell ends as its own exit does, and they end with it rather than crash it."""
    judged = 0
    for phase, make_the_engine_start in ENGINE_STARTS:
        for sent, delay_s in TO_THE_GROUP:
            name = f"{sent.name} to the group {delay_s * 1000:g} ms after the engine started a process{phase}"
            STATE_FILE.unlink(missing_ok=True)
            with work.running_shell(executable) as shell:
                known = set()
                if make_the_engine_start:
                    if not shell.reached("ready", timeout_s=60):
                        failures.expect(False, f"{name}: the main page never got ready")
                        continue
                    known = set(children(shell.pid))
                    make_the_engine_start(work, shell)
                if not new_child(shell.pid, known, 30):
                    failures.expect(False, f"{name}: the engine never started a process")
                    continue
                time.sleep(delay_s)
                if not exit_signals_watched(shell.pid, sent):
                    continue
                judged += 1
                os.killpg(shell.pid, sent)
                failures.expect_equal(f"{name}: exit status", shell.exit_status(10), 0)
                ended = wait_until(lambda: not group_left(shell.pid), 5)
                failures.expect_equal(f"{name}: processes left in the group",
                                      [] if ended else group_left(shell.pid), [])
                if make_the_engine_start:
                    failures.expect_equal(f"{name}: saved size", saved_size(), SAVED_BY_THE_PAGE)
    failures.expect(judged >= len(TO_THE_GROUP), f"group signals: only {judged} runs had the handler in place")


def once_hung(end):
    """Ends the shell by `end` once the page is well into its loop."""
    return lambda shell: (shell.reached("calling", timeout_s=30), time.sleep(0.5), end(shell))


def at_the_restarts_exit(shell):
    """SIGTERM as soon as the restart's exit has written the state, while that exit still runs."""
    wait_closely(STATE_FILE.exists, 30)
    os.kill(shell.pid, signal.SIGTERM)


# (name, what ends the shell once its main page has hung: a signal sent to the shell or its whole group, or
# nothing, when the page's own call just before the hang ends it; that call; the shell's exit status)
WHILE_THE_PAGE_HANGS = [
    ("SIGTERM to the shell", once_hung(lambda shell: os.kill(shell.pid, signal.SIGTERM)), None, 0),
    ("SIGINT to the group", once_hung(lambda shell: os.killpg(shell.pid, signal.SIGINT)), None, 0),
    ("SIGHUP to the group", once_hung(lambda shell: os.killpg(shell.pid, signal.SIGHUP)), None, 0),
    ("the page's exit just before it hangs", None, "plugin:process|exit", 0),
    ("SIGTERM during the exit of a restart the page asked for just before it hangs", at_the_restarts_exit,
     "plugin:process|restart", 0),
    ("SIGKILL to the shell", once_hung(lambda shell: os.kill(shell.pid, signal.SIGKILL)), None,
     -signal.SIGKILL),
]
# How long after the shell's end its engine's processes may still run.
ENGINE_END_S = 3


def module_folders():
    """The folders the shell writes the engine's web-process module to, in the session's runtime folder."""
    return sorted(Path(os.environ["XDG_RUNTIME_DIR"]).glob("trellis-web-process-*"))


def running(pid):
    """Whether `pid` runs (a zombie has ended)."""
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return False
    return stat[stat.rindex(")") + 2] != "Z"


def ends_while_the_page_hangs(work, executable, failures, name, end, page_call, status):
    """The main page hangs in a script loop that never returns, as a hung front end does. However the shell
    ends, the engine's processes end with it, the hung page's too; none is left immune to an ordinary
    kill."""
    STATE_FILE.unlink(missing_ok=True)
    with work.running_shell(executable) as shell:
        if not shell.reached("ready", timeout_s=60):
            failures.expect(False, f"{name}: the main page never got ready")
            return
        engine = set(children(shell.pid))
        request = work.pages / "then.json"
        request.write_text(json.dumps({"call": page_call, "hang": True}))
        if end:
            end(shell)
        hung = shell.reached("calling", timeout_s=30)
        request.unlink()
        failures.expect(hung, f"{name}: the page never hung")
        failures.expect_equal(f"{name}: exit status", shell.exit_status(10), status)
        ended = wait_until(lambda: not any(running(pid) for pid in engine), ENGINE_END_S)
        left = [pid for pid in engine if running(pid)]
        for pid in left:
            os.kill(pid, signal.SIGTERM)
        ended_by_a_kill = wait_until(lambda: not any(running(pid) for pid in left), 2)
        for pid in left:
            if running(pid):
                os.kill(pid, signal.SIGKILL)
        failures.expect(ended, f"{name}: engine processes left {ENGINE_END_S} s after the shell's end: "
                               f"{sorted(left)}, of which SIGTERM ended {'all' if ended_by_a_kill else 'not all'}")
        if status == 0:
            failures.expect_equal(f"{name}: saved size", saved_size(), SAVED_BY_THE_PAGE)
            failures.expect_equal(f"{name}: module folders left", module_folders(), [])
        # One killed outright cannot remove its own.
        for folder in module_folders():
            shutil.rmtree(folder)


def ends_as_printing_begins(work, executable, failures, name, signals, page_call, stopped):
    """Print pressed, and the exit as the page begins to be printed: the print still runs to its end, or, when
    it cannot end, for the exit's bound, and is then cut short with a line on stderr."""
    give_the_desktop_a_documents_folder()
    for path in DOCUMENTS.iterdir():
        path.unlink()
    pages = STOPPED_PRINT_PAGES if stopped else PRINTED_PAGES
    with shell_calling(work, executable, "plugin:webview|print", failures, name, pages=pages,
                       onprint=page_call) as shell:
        if shell is None:
            return
        # The lines of this start of the shell.
        earlier_stderr = len(work.shell_stderr())
        dialog = wait_until(lambda: window_id("Print"), 30)
        if not dialog or not choose_print_to_file(dialog):
            failures.expect(False, f"{name}: the print dialog never showed its printer chosen")
            return
        xdotool("key", "Return")
        if not wait_closely(lambda: reported("beforeprint")(shell.reports()), 10):
            failures.expect(False, f"{name}: the page was not printed")
            return
        held = stop_web_processes(shell) if stopped else []
        try:
            sent_at = time.monotonic()
            send(shell.process, signals, 0)
            failures.expect_equal(f"{name}: exit status", shell.exit_status(20), 0)
            took_s = time.monotonic() - sent_at
        finally:
            kill_stopped_web_processes(held)
        if stopped:
            failures.expect(PRINT_BOUND_S - 0.5 <= took_s <= PRINT_BOUND_S + 2,
                            f"{name}: the shell ended {took_s:.1f} s after the exit began")
        else:
            # This one takes a fraction of a second.
            failures.expect(took_s < PRINT_BOUND_S, f"{name}: the shell took too long to end")
        failures.expect_equal(f"{name}: prints cut short on stderr",
                              work.shell_stderr()[earlier_stderr:].count(CUT_SHORT), 1 if stopped else 0)
        failures.expect_equal(f"{name}: saved size", saved_size(), SAVED_BY_THE_PAGE)
        if stopped:
            return
        printed = sorted(DOCUMENTS.iterdir())
        failures.expect_equal(f"{name}: files printed", len(printed), 1)
        if len(printed) == 1:
            failures.expect_equal(f"{name}: pages in the file", pdf_pages(printed[0]), PRINTED_PAGES)


def main():
    executable = Path(sys.argv[1])
    slow_start_module = Path(sys.argv[2]).resolve()
    failures = Failures()
    with e2e_workspace("session_end", writable_pages=True) as work:
        for name, signals, pause_s in ONCE_READY:
            ends_once_ready(work, executable, failures, name, signals, pause_s)
        ends_during_start_up(work, executable, slow_start_module, failures)
        ends_during_a_restart(work, executable, failures)
        for asking in (False, True):
            ends_with_the_print_dialog_open(work, executable, failures, asking)
        for name, signals, page_call, stopped in AS_PRINTING_BEGINS:
            ends_as_printing_begins(work, executable, failures, name, signals, page_call, stopped)
        ends_by_a_signal_to_the_group(work, executable, failures)
        for name, end, page_call, status in WHILE_THE_PAGE_HANGS:
            ends_while_the_page_hangs(work, executable, failures, name, end, page_call, status)
        if failures.messages:
            print("shell stderr:\n" + work.shell_stderr(), file=sys.stderr)
    failures.finish()


if __name__ == "__main__":
    main()
