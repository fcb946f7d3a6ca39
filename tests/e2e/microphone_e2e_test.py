#!/usr/bin/env python3
"""The pages' microphone, inside the test desktop, whose microphone hears what its first output plays: a page
that asks for it gets a question (Block, Allow; Escape or closing it refuses this request only), the answer
is kept for the site across exits and restarts and given to the pages' permission queries, a hidden window's
request is asked once the window is shown, and the question goes with its window and with the exit. One
argument picks the rows: "questions" (nothing kept yet) or "kept" (what is kept, and the tone heard).

    microphone_e2e_test.py VARNU_EXECUTABLE questions|kept
"""

import json
import math
import os
import struct
import subprocess
import sys
import time
from pathlib import Path

from e2e_support import run_rows, wait_until, xdotool
from window_e2e_test import net_wm_state, run

ANSWERS_FILE = Path(os.environ.get("XDG_DATA_HOME", "")) / "ai.tarnwell.app" / "media-permissions.json"
SITE = "http://localhost:5173"
MICROPHONE = {"audio": True, "video": False}
REFUSED = {"err": "NotAllowedError"}
# Long enough for the engine to have put a request to the shell, were it going to.
NO_QUESTION_S = 3
# A tone this loud played into the first output reaches the page's samples at about this peak.
TONE_PEAK = 0.5


def questions():
    """The questions on screen now: the visible windows whose role says so."""
    found = []
    for wid in xdotool("search", "--onlyvisible", "--name", ".").split():
        if '"media-permission"' in run("xprop", "-id", wid, "WM_WINDOW_ROLE"):
            found.append(wid)
    return found


# The question's buttons take no input for this long after it gains the keyboard.
ANSWER_HOLD_S = 1.0


def answer(question, keys):
    """Answers `question` from the keyboard, as a user would: Alt+A, Alt+B or Escape."""
    xdotool("windowactivate", "--sync", question)
    time.sleep(ANSWER_HOLD_S + 0.5)
    xdotool("key", "--clearmodifiers", keys)


def typed_at_once(question, keys):
    """Gives `question` the keyboard and types `keys` at once, as into the page; answers whether the keys came
    within the question's hold."""
    began = time.monotonic()
    xdotool("windowactivate", "--sync", question)
    xdotool("key", "--clearmodifiers", *keys)
    return time.monotonic() - began < ANSWER_HOLD_S * 0.8


class Pages:
    """Hands steps to the pages' last loads (/step-<view>-<page>-<n>.json) and reads their answers."""

    def __init__(self, work, shell):
        self.work = work
        self.shell = shell
        self.counts = {}

    def loads(self, view):
        """The ids of the loads of `view`'s page, in order."""
        return [r["result"]["page"] for r in self.shell.reports() if r["name"] == "loaded" and
                r.get("window") == view]

    def page(self, view):
        loads = self.loads(view)
        return loads[-1] if loads else None

    def start(self, view, **step):
        """Hands `view` its next step; answers the step's report name."""
        page = self.page(view)
        n = self.counts.get(page, 0)
        self.counts[page] = n + 1
        (self.work.pages / f"step-{view}-{page}-{n}.json").write_text(json.dumps(step))
        return (page, f"step-{n}")

    def answer(self, view, name, timeout_s=30):
        page, step = name
        done = lambda reports: any(r["name"] == step and r.get("window") == view and
                                   r.get("page") == page for r in reports)
        reports = self.shell.wait_for(done, timeout_s)
        found = [r["result"] for r in reports if r["name"] == step and r.get("window") == view and
                 r.get("page") == page]
        return found[-1] if found else None

    def run(self, view, timeout_s=30, **step):
        return self.answer(view, self.start(view, **step), timeout_s)

    def ask(self, view, **step):
        """Has `view` ask for the microphone without waiting for the answer."""
        return self.start(view, ask=MICROPHONE, background=True, **step)

    def show(self, label):
        return self.run("main", command="plugin:window|show", args={"label": label})


def answer_the_question(pages, view, name, keys, failures, what):
    """Expects one question for the request `name` of `view` and answers it with `keys`; answers the page's
    answer."""
    asked = wait_until(questions, 30)
    failures.expect_equal(f"{what}: questions", len(asked or []), 1)
    if asked:
        answer(asked[0], keys)
    return pages.answer(view, name)


def play_tone(seconds):
    """Plays a 440 Hz tone into the desktop's first output, which its microphone hears."""
    rate = 48000
    samples = b"".join(struct.pack("<h", int(TONE_PEAK * 32767 * math.sin(2 * math.pi * 440 * i / rate)))
                       for i in range(int(rate * seconds)))
    return subprocess.Popen(["pacat", "--playback", "--device=varnu_test_a", "--format=s16le", f"--rate={rate}",
                             "--channels=1", "--raw"], stdin=subprocess.PIPE).communicate(samples, timeout=60)


def heard_through_the_microphone(pages, view, failures, row):
    """`view` asks for the microphone (kept allowed: no question) and listens while a tone plays."""
    name = pages.start(view, ask=MICROPHONE, listen_ms=4000, background=True)
    play_tone(3)
    heard = pages.answer(view, name)
    print(f"{row}: the loudest sample heard: {heard}")
    failures.expect(isinstance(heard, dict) and isinstance(heard.get("ok"), (int, float)) and
                    heard["ok"] > TONE_PEAK / 2, f"{row}: the page did not hear the tone: {heard}")
    failures.expect_equal(f"{row}: questions", questions(), [])


def reload(pages, view, failures, row):
    """Loads the page of `view` again and waits until it has."""
    loads = len(pages.loads(view))
    pages.start(view, reload=True, background=True)
    failures.expect(wait_until(lambda: len(pages.loads(view)) > loads, 60),
                    f"{row}: {view} did not load again")


def kept():
    """What the answers file holds: its JSON value, its text when it is no JSON, or None when there is none."""
    if not ANSWERS_FILE.exists():
        return None
    text = ANSWERS_FILE.read_text()
    try:
        return json.loads(text)
    except ValueError:
        return text


def started(shell, failures, row):
    ready = shell.reached("loaded", "main", timeout_s=90) and shell.reached("loaded", "pill", timeout_s=30)
    failures.expect(ready, f"{row}: the pages did not load")
    return ready


def ended(shell, pages, failures, row):
    """The main page asks the shell to exit; it ends with status 0."""
    pages.start("main", command="plugin:process|exit", args={"code": 0}, background=True)
    failures.expect_equal(f"{row}: exit status", shell.exit_status(timeout_s=30), 0)


def question_rows(work, executable, failures):
    ANSWERS_FILE.unlink(missing_ok=True)
    with work.running_shell(executable) as shell:
        if not started(shell, failures, "nothing kept"):
            return
        pages = Pages(work, shell)
        failures.expect_equal("nothing kept: permission query", pages.run("main", query="microphone"),
                              {"ok": "prompt"})

        row = "Escape"
        refused = answer_the_question(pages, "main", pages.ask("main"), "Escape", failures, row)
        failures.expect_equal(f"{row}: answer", refused, REFUSED)
        failures.expect_equal(f"{row}: kept", kept(), None)
        failures.expect_equal(f"{row}: permission query", pages.run("main", query="microphone"),
                              {"ok": "prompt"})
        # The engine refuses the page's further requests itself until the page is loaded again, which
        # asks again.
        failures.expect_equal(f"{row}: the same page asking again", pages.run("main", ask=MICROPHONE),
                              REFUSED)
        failures.expect_equal(f"{row}: questions for the same page", questions(), [])
        reload(pages, "main", failures, row)
        what = f"{row}, once the page is loaded again"
        refused = answer_the_question(pages, "main", pages.ask("main"), "Escape", failures, what)
        failures.expect_equal(f"{what}: answer", refused, REFUSED)

        row = "keys typed into the page as the question comes"
        reload(pages, "main", failures, row)
        name = pages.ask("main")
        asked = wait_until(questions, 30)
        failures.expect(asked, f"{row}: no question")
        if asked and typed_at_once(asked[0], ["Return", "space", "Tab", "Return", "Tab", "space"]):
            time.sleep(0.5)
            failures.expect_equal(f"{row}: questions", questions(), asked)
            failures.expect_equal(f"{row}: kept", kept(), None)
        elif asked:
            print(f"{row}: not checked: the keys came after the hold on this busy machine")
        if asked:
            answer(asked[0], "Escape")
        failures.expect_equal(f"{row}: answer", pages.answer("main", name), REFUSED)

        row = "the asking window closes"
        failures.expect_equal(f"{row}: pill shown", pages.show("pill"), {"ok": None})
        pages.ask("pill")
        failures.expect(wait_until(questions, 30), f"{row}: no question")
        pages.run("main", command="plugin:window|close", args={"label": "pill"})
        failures.expect(wait_until(lambda: not questions(), 10), f"{row}: the question stayed")

        row = "exit while the question is open"
        pages.show("live-alert")
        pages.ask("live-alert")
        failures.expect(wait_until(questions, 30), f"{row}: no question")
        began = time.monotonic()
        ended(shell, pages, failures, row)
        failures.expect(time.monotonic() - began < 20, f"{row}: the exit was held")
        failures.expect_equal(f"{row}: kept", kept(), None)

    with work.running_shell(executable) as shell:
        row = "two windows ask at once"
        if not started(shell, failures, row):
            return
        pages = Pages(work, shell)
        pages.show("pill")
        names = {view: pages.ask(view) for view in ("main", "pill")}
        asked = wait_until(lambda: len(questions()) == 2 and questions(), 30)
        failures.expect_equal(f"{row}: questions", len(asked or []), 2)
        if asked:
            answer(asked[0], "alt+b")
        for view, name in names.items():
            failures.expect_equal(f"{row}: {view}'s answer", pages.answer(view, name), REFUSED)
        failures.expect(wait_until(lambda: not questions(), 10), f"{row}: a question stayed")
        failures.expect_equal(f"{row}: kept", kept(), {SITE: {"microphone": "block"}})
        failures.expect_equal(f"{row}: permission query", pages.run("main", query="microphone"),
                              {"ok": "denied"})
        ended(shell, pages, failures, row)

    with work.running_shell(executable) as shell:
        row = "blocked, after an exit"
        if not started(shell, failures, row):
            return
        pages = Pages(work, shell)
        failures.expect_equal(f"{row}: answer", pages.run("main", ask=MICROPHONE), REFUSED)
        failures.expect_equal(f"{row}: permission query", pages.run("main", query="microphone"),
                              {"ok": "denied"})
        failures.expect_equal(f"{row}: questions", questions(), [])
        ended(shell, pages, failures, row)


def kept_rows(work, executable, failures):
    ANSWERS_FILE.parent.mkdir(parents=True, exist_ok=True)
    ANSWERS_FILE.write_text('{"http://localhost:5173": {"microphone": "al')
    with work.running_shell(executable) as shell:
        row = "a damaged file"
        if not started(shell, failures, row):
            return
        failures.expect(str(ANSWERS_FILE) in work.shell_stderr(), f"{row}: not said on stderr")
        pages = Pages(work, shell)

        row = "a hidden window asks"
        name = pages.ask("pill")
        time.sleep(NO_QUESTION_S)
        failures.expect_equal(f"{row}: questions while hidden", questions(), [])
        pages.show("pill")
        asked = wait_until(questions, 30)
        failures.expect_equal(f"{row}: questions once shown", len(asked or []), 1)
        if asked:
            failures.expect("_NET_WM_STATE_ABOVE" in net_wm_state(asked[0]),
                            f"{row}: the question is not above the others")
            answer(asked[0], "alt+a")
        failures.expect_equal(f"{row}: answer", pages.answer("pill", name), {"ok": True})
        failures.expect_equal(f"{row}: kept", kept(), {SITE: {"microphone": "allow"}})
        failures.expect_equal(f"{row}: permission query", pages.run("main", query="microphone"),
                              {"ok": "granted"})
        heard_through_the_microphone(pages, "main", failures, "allowed")

        row = "allowed, after a restart"
        pages.start("main", command="plugin:process|restart", background=True)
        # The new image's pages report to a report file of their own only once loaded again.
        failures.expect(wait_until(lambda: len(pages.loads("main")) > 1, 90),
                        f"{row}: the shell did not come back")
        failures.expect_equal(f"{row}: permission query", pages.run("main", query="microphone"),
                              {"ok": "granted"})
        heard_through_the_microphone(pages, "main", failures, row)
        ended(shell, pages, failures, row)

    ANSWERS_FILE.unlink()
    with work.running_shell(executable) as shell:
        row = "asked again once the file is removed"
        if not started(shell, failures, row):
            return
        pages = Pages(work, shell)
        refused = answer_the_question(pages, "main", pages.ask("main"), "alt+b", failures, row)
        failures.expect_equal(f"{row}: answer", refused, REFUSED)
        ended(shell, pages, failures, row)


def main():
    executable = Path(sys.argv[1])
    rows = {"questions": question_rows, "kept": kept_rows}[sys.argv[2]]
    run_rows("microphone", lambda work, failures: rows(work, executable, failures))


if __name__ == "__main__":
    main()
