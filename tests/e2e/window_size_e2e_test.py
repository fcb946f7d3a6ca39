#!/usr/bin/env python3
"""Windows come up at their configured sizes whatever their pages hold: a window of fixed size (the pill,
the live alert) does not grow to a long page, or to a page one line too tall. Checked as the toolkit reports
the sizes to the pages (before the hidden windows are first shown too) and as X reports them, after the
pages were laid out while their windows were hidden, and again after the pill is resized through the window
facility.

    window_size_e2e_test.py VARNU_EXECUTABLE
"""

import json
import sys
import time
from pathlib import Path

from e2e_support import Failures, e2e_workspace, results_by_name, wait_until, window_id
from window_e2e_test import geometry

TITLES = {"main": "Varnu", "pill": "Varnu recording", "live-alert": "Incoming Varnu Live",
          "live-call": "Varnu Live"}
CONFIGURED = {"main": (1200, 800), "pill": (320, 80), "live-alert": (480, 320), "live-call": (980, 720)}
UNDECORATED = {"pill"}
PILL_RESIZED = (300, 60)

CONTENTS = {
    "a long page": '<div style="height: 3000px">A long page</div>',
    "one line a little taller than the pill":
        '<div style="line-height: 100px; white-space: nowrap">One line</div>',
}

# The window manager places and sizes windows in its own time.
SETTLE_S = 1.5


def x_size(label):
    wid = window_id(TITLES[label])
    if wid is None:
        return None
    shown = geometry(wid)
    return shown["WIDTH"], shown["HEIGHT"]


def let_sizes_settle(expected):
    """Waits until X shows the windows at the `expected` sizes (10 s at most), then SETTLE_S for a late
    change to land."""
    wait_until(lambda: {label: x_size(label) for label in expected} == expected, 10)
    time.sleep(SETTLE_S)


def check_sizes(failures, content, step, results, expected):
    for label, (width, height) in expected.items():
        size = {"ok": {"height": height, "width": width}}
        failures.expect_equal(f"{content}, {step}: inner size of {label}", results.get(f"{step}-inner-{label}"),
                              size)
        if label in UNDECORATED:
            failures.expect_equal(f"{content}, {step}: outer size of {label}",
                                  results.get(f"{step}-outer-{label}"), size)
    for label, size in expected.items():
        failures.expect_equal(f"{content}, {step}: X size of {label}", x_size(label), size)


def measured(shell, go, step, expected):
    """What the main page reports of the windows' sizes once X shows them settled (missing sizes, if it
    reports nothing)."""
    let_sizes_settle(expected)
    go(step)
    shell.reached(f"{step}-measured", "main")
    return results_by_name(shell.reports(), "main")


def check_content(executable, failures, content, html):
    with e2e_workspace("window-size", writable_pages=True) as work:
        go = lambda step, value=True: (work.pages / f"go-{step}.json").write_text(json.dumps(value))
        (work.pages / "content.json").write_text(json.dumps({"html": html}))
        with work.running_shell(executable) as shell:
            laid_out = all(shell.reached("laid-out", label) for label in ("pill", "live-alert", "live-call"))
            failures.expect(laid_out, f"{content}: the hidden windows' pages were not laid out")
            go("show")
            failures.expect(shell.reached("shown", "main"), f"{content}: the windows were not shown")
            hidden = results_by_name(shell.reports(), "main")
            for label in ("pill", "live-alert", "live-call"):
                width, height = CONFIGURED[label]
                for kind in ("inner", "outer"):
                    failures.expect_equal(f"{content}, hidden: {kind} size of {label}",
                                          hidden.get(f"hidden-{kind}-{label}"),
                                          {"ok": {"width": width, "height": height}})
            expected = dict(CONFIGURED)
            check_sizes(failures, content, "shown", measured(shell, go, "shown", expected), expected)
            go("resize", {"width": PILL_RESIZED[0], "height": PILL_RESIZED[1]})
            failures.expect(shell.reached("resized", "main"), f"{content}: the pill was not resized")
            expected["pill"] = PILL_RESIZED
            results = measured(shell, go, "resized", expected)
            failures.expect_equal(f"{content}: set_size", results.get("resize-pill"), {"ok": None})
            check_sizes(failures, content, "resized", results, expected)
            if failures.messages:
                work.print_diagnostics(shell)


def main():
    executable = Path(sys.argv[1])
    failures = Failures()
    for content, html in CONTENTS.items():
        check_content(executable, failures, content, html)
    failures.finish()


if __name__ == "__main__":
    main()
