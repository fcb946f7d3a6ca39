#!/usr/bin/env python3
"""The development build against a front end turned hostile, inside the test desktop: addresses with a stray
"%", frames that navigate on their own, windows toward outside hosts and addresses the desktop must never be
handed.

    hostile_e2e_test.py VARNU_EXECUTABLE
"""

import sys
from pathlib import Path

from e2e_support import Failures, e2e_workspace, main_window, reported, results_by_name, wait_until, xdotool

OUTSIDE = "http://127.0.0.2:8081"
WITHOUT_GESTURE = "the page opened it without a user gesture"


def main():
    executable = Path(sys.argv[1])
    failures = Failures()
    with e2e_workspace("hostile", stand_in_browser=True) as work:
        with work.running_shell(executable) as shell:
            shell.wait_for(lambda r: reported("await-click")(r) and any(x["window"] == "frame-link" for x in r),
                           60)
            window = wait_until(main_window, 10)
            failures.expect(window is not None, "no visible window titled Varnu")
            if window:
                xdotool("windowactivate", "--sync", window)
                xdotool("mousemove", "--window", window, "--sync", "150", "100", "click", "1")
            wait_until(lambda: f"{OUTSIDE}/clicked-in-frame" in work.opened_urls(), 10)
            # Late navigations of the frames and the pages, if any, would show up by now.
            shell.wait_for(lambda r: reported("after-script-navigation")(r) and len(
                [x for x in r if x["name"] == "after-link"]) == 2, 10)
            reports = shell.reports()
        stderr = work.shell_stderr()
        opened_urls = work.opened_urls()

        main_results = results_by_name(reports, "main")
        refused_window = "the navigation to {} was refused, so no window was opened"
        hidden = "not a valid URL: it contains the invisible or control character {}"
        expected = {
            # A stray "%" in the page's own address.
            "own-address-with-percent": {"ok": True},
            # Windows toward an outside host.
            "window-create-outside": {"err": refused_window.format("https://example.org/new-window")},
            "webview-create-outside": {"err": refused_window.format("https://example.org/new-webview")},
            # What the URL opener refuses.
            "open-c1": {"err": hidden.format("U+0085")},
            "open-bidi": {"err": hidden.format("U+202E")},
            "open-zero-width": {"err": hidden.format("U+200B")},
            "open-soft-hyphen": {"err": hidden.format("U+00AD")},
            "open-line-separator": {"err": hidden.format("U+2028")},
            "open-isolate": {"err": hidden.format("U+2066")},
            "open-empty-host": {"err": "not a valid https URL (empty host): \"https://@/\""},
            "open-big-port": {"err": "not a valid https URL (a port over 65535): \"https://example.org:65536/\""},
        }
        for name, answer in expected.items():
            failures.expect_equal(name, main_results.get(name), answer)
        windows = main_results.get("windows-after-create", {}).get("ok")
        failures.expect(isinstance(windows, list) and not {"outside-window", "outside-webview"} & set(windows),
                        f"windows after the refused creations: {windows!r}")

        # Links with a stray "%" leave for the browser, and the pages stay where they were.
        failures.expect_equal("live-alert after its link", results_by_name(reports, "live-alert").get("after-link"),
                              {"href": "http://localhost:5173/?view=live-alert"})
        failures.expect_equal("pill after its link", results_by_name(reports, "pill").get("after-link"),
                              {"href": "http://localhost:5173/?view=pill"})
        failures.expect_equal("live-call after its script navigation",
                              results_by_name(reports, "live-call").get("after-script-navigation"),
                              {"href": "http://localhost:5173/?view=live-call"})

        # Only what a user clicked reached the desktop; frames and scripts on their own opened nothing.
        failures.expect_equal("opened by the desktop", sorted(opened_urls), sorted(
            [f"{OUTSIDE}/offer?discount=50%", f"{OUTSIDE}/link%zz", f"{OUTSIDE}/clicked-in-frame"]))
        for url in [f"{OUTSIDE}/top%zz", f"{OUTSIDE}/framed", "https://example.org/new-window"]:
            line = f"[external-link] refused {url}: {WITHOUT_GESTURE}"
            failures.expect(line in stderr.splitlines(), f"no line {line!r}")
        failures.expect(f"[external-link] refused {OUTSIDE}/frame-" in stderr,
                        "no line for the frame that navigates itself")
        if failures.messages:
            work.print_diagnostics(shell)
    failures.finish()


if __name__ == "__main__":
    main()
