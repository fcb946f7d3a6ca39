#!/usr/bin/env python3
"""System audio and the meeting window through the real bridge, inside the test desktop: a 1 kHz sine played
into the default sink reaches the page as "system-audio-frame" blocks, and a stand-in meeting app's window
comes back as a PNG with its pixels.

    media_e2e_test.py VARNU_EXECUTABLE STAND_IN_MEETING_APP
"""

import base64
import shutil
import struct
import subprocess
import sys
import zlib
from pathlib import Path

from e2e_support import Failures, e2e_workspace, reported, results_by_name, stopped_at_exit


def png_pixels(data):
    """Width, height and rows of RGBA bytes of an 8-bit RGBA, non-interlaced PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    position, idat, header = 8, b"", None
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        position += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert (depth, colour, interlace) == (8, 6, 0), header
    raw, stride, rows, previous = zlib.decompress(idat), width * 4, [], bytearray(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - 4] if x >= 4 else 0
            up, up_left = previous[x], previous[x - 4] if x >= 4 else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                line[x] = (line[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else up_left)) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, rows


def main():
    executable, stand_in = Path(sys.argv[1]), Path(sys.argv[2])
    failures = Failures()
    with e2e_workspace("media") as work:
        meeting_app = work.folder / "zoom"
        shutil.copy(stand_in, meeting_app)
        with stopped_at_exit(subprocess.Popen([str(meeting_app), "640", "480"], stdout=subprocess.PIPE,
                                              text=True)) as zoom:
            window_id = zoom.stdout.readline().split()[0]  # its window is painted
            subprocess.run(["xdotool", "windowmove", "--sync", window_id, "0", "0"], check=True)
            sine = work.folder / "sine.wav"
            subprocess.run(["sox", "-q", "-n", "-r", "48000", "-c", "2", str(sine), "synth", "30", "sine", "1000",
                            "vol", "0.5"], check=True)
            with stopped_at_exit(subprocess.Popen(["paplay", "--device=varnu_test_a", str(sine)])), \
                    work.running_shell(executable) as shell:
                reports = shell.wait_for(reported("done"), 90)

        results = results_by_name(reports, "main")
        failures.expect_equal("supported", results.get("supported"), {"ok": True})
        failures.expect_equal("reason", results.get("reason"), {"ok": None})
        failures.expect_equal("start", results.get("start"), {"ok": None})
        failures.expect_equal("start-again", results.get("start-again"),
                              {"err": "System audio capture already running"})
        failures.expect_equal("stop", results.get("stop"), {"ok": None})
        failures.expect_equal("move", results.get("move"), {"ok": None})
        blocks = results.get("blocks", [])
        failures.expect(len(blocks) == 3, f"loud blocks: {blocks!r}")
        for block in blocks:
            failures.expect(block["sampleRate"] == 48000 and block["samples"] == 9600
                            and block["base64Length"] == 25600, f"block form: {block!r}")
            # Half of full scale, 200 ms of 1 kHz: 400 sign changes.
            failures.expect(15500 <= block["peak"] <= 17200 and 380 <= block["crossings"] <= 420,
                            f"block level or frequency: {block!r}")

        capture = results.get("capture", {}).get("ok")
        failures.expect(isinstance(capture, dict) and list(capture) == ["png", "non_black"],
                        f"capture: {str(capture)[:200]}")
        if isinstance(capture, dict):
            width, height, rows = png_pixels(base64.b64decode(capture["png"]))
            failures.expect_equal("capture size", (width, height), (640, 480))
            # Four vertical bands: red, green, blue, near-black.
            band_colours = [tuple(rows[height // 2][(x * width // 4 + width // 8) * 4:][:3]) for x in range(4)]
            failures.expect(band_colours[0][0] > 200 and band_colours[1][1] > 200 and band_colours[2][2] > 200
                            and max(band_colours[3]) <= 8, f"band colours: {band_colours}")
            failures.expect(abs(capture["non_black"] - 0.75) < 0.01, f"non_black: {capture['non_black']}")
        if failures.messages:
            work.print_diagnostics(shell, report_chars=300)
    failures.finish()


if __name__ == "__main__":
    main()
