#!/usr/bin/env python3
"""Events to pages with system audio playing, on the real shell (all four windows) beside `parec` recording the
same monitor over the same stretch. Run it inside scripts/desktop-session and a private network namespace:

    /work/netns-run scripts/desktop-session bench/event_delivery_bench.py VARNU PEEK_CLOCK_LIBRARY [--rounds N]

VARNU is a development build (it loads the bench page from 127.0.0.1:5173); PEEK_CLOCK_LIBRARY is
libpeek_clock.so from the same build, preloaded into the shell to note when each packet became readable.
The main window listens to "system-audio-frame" and starts the capture; a 440 Hz tone plays into the default
sink the whole time. Each round is 20 s in which `parec` records the default sink's monitor with the shell's
fragment size; the round's figure is the CPU time of the shell and its web processes divided by parec's.
Printed: every round (so a cost that grows shows as a rising column) with the resident memory of the shell
process and the proportional memory of its web processes at the round's end, the median ratio of the first
five rounds and of the last five, how fast memory grew from the end of the first round to the end of the last,
and the delay from the packet that completes a block becoming readable to the page's handler seeing that block
(median, 99th percentile, max), measured by the page's clock (set against the wall clock with Date.now() over
all blocks).

--page listen (the default) is the configuration above; --page capture starts the capture with no page
listening, --page idle starts nothing: the shell's own cost beside the same parec. --profile DIR records the
last round with `perf record -e cpu-clock -g` into DIR/shell.data and DIR/web.data (read them with
`perf report -i FILE`); that round's CPU figures include perf's own cost.
"""

import argparse
import json
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e"))
from e2e_support import read_reports, start_server, start_shell, stop, wait_for_reports  # noqa: E402

PAGE = Path(__file__).resolve().parent / "event_delivery"
TICKS = os.sysconf("SC_CLK_TCK")
BLOCK_BYTES = 9600 * 8
ROUND_S = 20


def cpu_ms(pid):
    """User + system CPU time of one process, all threads, in ms; 0 when it is gone."""
    try:
        fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    except OSError:
        return 0.0
    return (int(fields[11]) + int(fields[12])) * 1000.0 / TICKS


def descendants(root):
    children = {}
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                parent = int((entry / "stat").read_text().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            children.setdefault(parent, []).append(int(entry.name))
    found, stack = [], [root]
    while stack:
        pid = stack.pop()
        found.append(pid)
        stack.extend(children.get(pid, []))
    return found


def memory_kb(pid, field):
    """A field of /proc/PID/smaps_rollup ("Rss", "Pss") in KB; 0 when the process is gone."""
    try:
        for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            if line.startswith(field + ":"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def web_processes(root):
    found = []
    for pid in descendants(root):
        try:
            if Path(f"/proc/{pid}/comm").read_text().startswith("WebKitWebProces"):
                found.append(pid)
        except OSError:
            continue
    return found


def tree_memory_mb(root):
    """(shell's resident memory, its web processes' proportional memory) in MB."""
    return memory_kb(root, "Rss") / 1024.0, sum(memory_kb(pid, "Pss") for pid in web_processes(root)) / 1024.0


def tree_cpu_ms(root):
    """(shell process, its descendants) CPU in ms."""
    pids = descendants(root)
    return cpu_ms(root), sum(cpu_ms(pid) for pid in pids if pid != root)


def peek_times_ms(path):
    data = path.read_bytes()
    records = []
    for offset in range(0, len(data), 16):
        wall_ns, size = struct.unpack_from("<qq", data, offset)
        if wall_ns == 0:
            break
        records.append((wall_ns / 1e6, size))
    return records


def block_ready_times(records):
    """Wall-clock ms at which the packet completing each block was peeked, in block order."""
    times, total, next_block = [], 0, BLOCK_BYTES
    for wall_ms, size in records:
        total += size
        while total >= next_block:
            times.append(wall_ms)
            next_block += BLOCK_BYTES
    return times


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * fraction))]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("varnu")
    parser.add_argument("peek_clock")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--fragment-ms", type=int, default=20)
    parser.add_argument("--page", choices=("listen", "capture", "idle"), default="listen")
    parser.add_argument("--profile", type=Path)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as temp:
        work = Path(temp)
        seconds = args.rounds * (ROUND_S + 2) + 60
        tone = subprocess.Popen(
            f"sox -q -n -t raw -r 48000 -e signed -b 16 -c 2 - synth {seconds} sine 440 vol 0.5 | "
            "pacat --raw --format=s16le --rate=48000 --channels=2 --device=varnu_test_a", shell=True,
            start_new_session=True)
        report = work / "report.jsonl"
        peeks = work / "peeks.bin"
        page = work / "page"
        shutil.copytree(PAGE, page)
        (page / "mode.js").write_text(f"window.benchMode = {json.dumps(args.page)};\n")
        server = start_server(page, report, work)
        env = dict(os.environ, LD_PRELOAD=str(Path(args.peek_clock).resolve()), PEEK_CLOCK_FILE=str(peeks))
        shell = start_shell(args.varnu, work, env)
        rows, memory = [], []
        try:
            started = wait_for_reports(report, lambda rs: any(r["name"] == "start" for r in rs), 60, shell)
            start = next(r for r in started if r["name"] == "start")
            if "error" in start:
                raise SystemExit(f"capture did not start: {start['error']}")
            time.sleep(5)  # past the sound server's first-data delay
            print(f"{'round':>5} {'shell ms':>9} {'web ms':>8} {'parec ms':>9} {'ratio':>6}"
                  f" {'shell RSS MB':>13} {'web PSS MB':>11}", flush=True)
            for index in range(args.rounds):
                parec = subprocess.Popen(
                    ["parec", "--raw", "--format=float32le", "--rate=48000", "--channels=2",
                     f"--latency-msec={args.fragment_ms}", "--device=varnu_test_a.monitor"],
                    stdout=subprocess.DEVNULL)
                time.sleep(0.5)  # parec connected and streaming
                profilers = []
                if args.profile and index == args.rounds - 1:
                    args.profile.mkdir(parents=True, exist_ok=True)
                    targets = {"shell": [shell.pid], "web": web_processes(shell.pid)}
                    profilers = [subprocess.Popen(
                        ["perf", "record", "-q", "-e", "cpu-clock", "-F", "997", "-g", "-o",
                         str(args.profile / f"{name}.data"), "-p", ",".join(map(str, pids))],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for name, pids in targets.items()]
                shell_before, web_before = tree_cpu_ms(shell.pid)
                parec_before = cpu_ms(parec.pid)
                time.sleep(ROUND_S)
                shell_after, web_after = tree_cpu_ms(shell.pid)
                parec_after = cpu_ms(parec.pid)
                for profiler in profilers:
                    profiler.send_signal(2)
                    profiler.wait()
                stop(parec)
                row = (shell_after - shell_before, web_after - web_before, parec_after - parec_before)
                rows.append(row)
                memory.append((time.monotonic(), *tree_memory_mb(shell.pid)))
                ratio = (row[0] + row[1]) / max(row[2], 1.0)
                print(f"{index + 1:>5} {row[0]:>9.0f} {row[1]:>8.0f} {row[2]:>9.0f} {ratio:>6.2f}"
                      f" {memory[-1][1]:>13.1f} {memory[-1][2]:>11.1f}", flush=True)
                time.sleep(1)
            time.sleep(6)  # the page's last report
        finally:
            for process in (shell, server):
                stop(process)
            os.killpg(tone.pid, 15)
            tone.wait()

        ratios = [(s + w) / max(p, 1.0) for s, w, p in rows]
        print(f"median ratio, rounds 1-{min(5, len(rows))}: {statistics.median(ratios[:5]):.2f}")
        if len(rows) > 5:
            print(f"median ratio, last 5 rounds: {statistics.median(ratios[-5:]):.2f}")
            print(f"median shell+web CPU per 20 s: first 5 {statistics.median([s + w for s, w, _ in rows[:5]]):.0f} ms,"
                  f" last 5 {statistics.median([s + w for s, w, _ in rows[-5:]]):.0f} ms")

        if len(memory) > 1:
            (first_s, first_shell, first_web), (last_s, last_shell, last_web) = memory[0], memory[-1]
            span_s = last_s - first_s
            print(f"memory from round 1 to round {len(memory)} ({span_s:.0f} s): shell RSS {first_shell:.1f} -> "
                  f"{last_shell:.1f} MB ({(last_shell - first_shell) * 1024 / span_s:+.1f} KB/s), web PSS "
                  f"{first_web:.1f} -> {last_web:.1f} MB ({(last_web - first_web) * 1024 / span_s:+.1f} KB/s)")

        if args.page != "listen":
            return
        handled, offsets, malformed = [], [], 0
        for entry in read_reports(report):
            if entry["name"] == "blocks":
                handled.extend(entry["handled_ms"])
                offsets.extend(entry["offsets_ms"])
                malformed = entry["malformed"]
        # Date.now() is the wall clock cut to whole ms, 0.5 ms behind on average: over many blocks it tells
        # how far the page's fine clock is from the wall clock.
        offset = statistics.mean(offsets) + 0.5 if offsets else 0.0
        handled = [time_ms + offset for time_ms in handled]
        ready = block_ready_times(peek_times_ms(peeks))
        count = min(len(handled), len(ready))
        delays = [handled[i] - ready[i] for i in range(count)][25:]  # after the first 5 s
        print(f"blocks: {len(ready)} completed, {len(handled)} handled, {malformed} malformed; "
              f"page clock offset {offset:+.2f} ms")
        if delays:
            print(f"packet readable -> page handler: median {statistics.median(delays):.2f} ms, "
                  f"p99 {percentile(delays, 0.99):.2f} ms, max {max(delays):.2f} ms ({len(delays)} blocks)")


if __name__ == "__main__":
    main()
