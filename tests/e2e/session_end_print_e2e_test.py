#!/usr/bin/env python3
"""The end of a session around a print, inside the test desktop: SIGTERM then SIGHUP while the print dialog
is open cancels it (nothing is printed), and an exit as the page begins to be printed lets the print run to
its end first, or cuts it short after 5 s when it cannot end; the window state is written and the exit status
is 0 either way.

    session_end_print_e2e_test.py VARNU_EXECUTABLE
"""

import signal
import sys
import time
from pathlib import Path

from e2e_support import kill_stopped_web_processes, pdf_pages, reported, stop_web_processes, wait_until, \
    window_id, xdotool
from session_end_support import (DOCUMENTS, SAVED_BY_THE_PAGE, choose_print_to_file,
                                 give_the_desktop_a_documents_folder, run_session_end_rows, saved_size, send,
                                 shell_calling, wait_closely)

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

    def run_rows(work, failures):
        for asking in (False, True):
            ends_with_the_print_dialog_open(work, executable, failures, asking)
        for name, signals, page_call, stopped in AS_PRINTING_BEGINS:
            ends_as_printing_begins(work, executable, failures, name, signals, page_call, stopped)

    run_session_end_rows(run_rows)


if __name__ == "__main__":
    main()
