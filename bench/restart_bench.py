#!/usr/bin/env python3
"""A restart of the shell as it ships its windows (all four), from the main page's request to the new image's
main page loaded, beside the reference measured in the same run: the same page asks the shell to exit, and the
shell is started afresh as soon as it has ended (what a user or an updater would do without a restart; the
same start-up, but no ending of the engine's processes before it). Run it inside scripts/desktop-session and
a private network namespace:

    scripts/desktop-session bench/restart_bench.py VARNU [--rounds N]

VARNU is a development build (it loads the bench page from 127.0.0.1:5173). Three cases, each in a shell of
its own, restart and reference alternating, N rounds (11 by default):
  plain    the page asks and waits;
  stored   the page writes a new value to localStorage right before it asks; the new image's page tells
           whether it found it;
  hung     the page asks and then spins in a script loop that never returns.
Printed per case: the medians and the ratio of the medians, the min / median / max of the per-round ratio
(restart ÷ reference), and for "stored" how many rounds found the value. Times are the pages' wall clock: from
just before the request (its report's round trip included) to the new main page's load event.
"""

import argparse
import json
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e"))
from e2e_support import read_reports, start_server, start_shell, stop  # noqa: E402

PAGE = Path(__file__).resolve().parent / "restart"
CASES = ("plain", "stored", "hung")
TIMEOUT_S = 60


class Bench:
    def __init__(self, varnu, work):
        self.varnu = varnu
        self.work = work
        self.report = work / "report.jsonl"
        self.then = work / "page" / "then.json"
        self.asked = 0
        self.shell = None

    def reports(self):
        return read_reports(self.report)

    def wait_for(self, condition):
        deadline = time.monotonic() + TIMEOUT_S
        while time.monotonic() < deadline:
            found = condition(self.reports())
            if found:
                return found
            time.sleep(0.005)
        raise SystemExit(f"restart_bench: timed out; see {self.work / 'shell.stderr'}")

    def ready_after(self, count):
        """The first "ready" report after the first `count` reports."""
        return self.wait_for(lambda reports: next((r for r in reports[count:] if r["name"] == "ready"), None))

    def start(self):
        count = len(self.reports())
        self.shell = start_shell(self.varnu, self.work)
        self.ready_after(count)

    def ask(self, call, case):
        """Has the main page make `call`; answers the request's report and how many reports came before."""
        self.asked += 1
        token = f"stored before request {self.asked}"
        ask = {"id": self.asked, "call": call, "hang": case == "hung"}
        if case == "stored":
            ask["store"] = token
        written = self.then.with_suffix(".new")
        written.write_text(json.dumps(ask))
        written.rename(self.then)
        asked = self.asked
        calling = self.wait_for(
            lambda reports: next((r for r in reports if r["name"] == "calling" and r["id"] == asked), None))
        self.then.unlink()
        return calling, self.reports().index(calling) + 1, token

    def restart(self, case):
        calling, count, token = self.ask("plugin:process|restart", case)
        ready = self.ready_after(count)
        return ready["at"] - calling["at"], ready["stored"] == token

    def exit_and_start(self, case):
        calling, count, token = self.ask("plugin:process|exit", case)
        self.shell.wait(timeout=TIMEOUT_S)
        self.start()
        ready = self.ready_after(count)
        return ready["at"] - calling["at"], ready["stored"] == token


def run_case(bench, case, rounds):
    times = {"restart": [], "reference": []}
    kept = {"restart": 0, "reference": 0}
    bench.start()
    try:
        for round_number in range(rounds):
            kinds = ("restart", "reference") if round_number % 2 == 0 else ("reference", "restart")
            for kind in kinds:
                milliseconds, found = bench.restart(case) if kind == "restart" else bench.exit_and_start(case)
                times[kind].append(milliseconds)
                kept[kind] += found
    finally:
        stop(bench.shell)
    return times, kept


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("varnu")
    parser.add_argument("--rounds", type=int, default=11)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as temp:
        work = Path(temp)
        shutil.copytree(PAGE, work / "page")
        bench = Bench(Path(args.varnu).resolve(), work)
        server = start_server(work / "page", bench.report, work)
        try:
            print(f"{args.rounds} alternating rounds a case; reference: exit, then a fresh start", flush=True)
            print(f"{'case':<7} {'reference ms':>12} {'restart ms':>11}   ratio of medians (min / median / max of "
                  "restart÷reference per round); localStorage found: restart, reference", flush=True)
            for case in CASES:
                times, kept = run_case(bench, case, args.rounds)
                ratios = sorted(r / e for r, e in zip(times["restart"], times["reference"]))
                reference = statistics.median(times["reference"])
                restart = statistics.median(times["restart"])
                found = f"   {kept['restart']}/{args.rounds}, {kept['reference']}/{args.rounds}" \
                    if case == "stored" else ""
                print(f"{case:<7} {reference:>12.0f} {restart:>11.0f}   {restart / reference:.2f} "
                      f"({ratios[0]:.2f} / {statistics.median(ratios):.2f} / {ratios[-1]:.2f}){found}", flush=True)
        finally:
            stop(server)


if __name__ == "__main__":
    main()
