"""Shared pieces of the session-end tests: the window-state file the exit writes, the calls the fixture page
makes on request, the print dialog as a user answers it, and the frame every such test runs in."""

import json
import os
import subprocess
import time
from contextlib import contextmanager
from pathlib import Path

from e2e_support import run_rows, xdotool

STATE_FILE = Path(os.environ.get("XDG_CONFIG_HOME", "")) / "ai.tarnwell.app" / ".window-state.json"
SAVED_BY_THE_PAGE = (900, 650)
# Where the print dialog's "Print to File" writes (without a documents folder, into the current one).
DOCUMENTS = Path(os.environ.get("HOME", "")) / "Documents"
# The theme's colour of a chosen row, and how many of its pixels a chosen row of the printer list makes.
CHOSEN_ROW_RGB = bytes.fromhex("3584e4")
CHOSEN_ROW_PIXELS = 2000


def saved_size():
    try:
        main = json.loads(STATE_FILE.read_text()).get("main", {})
    except (OSError, ValueError):
        return None
    return main.get("width"), main.get("height")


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


def run_session_end_rows(run):
    """Calls run(work, failures) in a workspace serving the session-end page; prints the shell's stderr when a
    row failed, and exits with the verdict."""
    run_rows("session_end", run)
