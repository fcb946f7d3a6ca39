#!/usr/bin/env python3
"""The development build's menu, app, path, image, resources and tray facilities through the real bridge,
inside the test desktop: a page-built Help menu whose items, activated from the desktop, open their pages
through the URL opener.

    menu_e2e_test.py VARNU_EXECUTABLE
"""

import json
import os
import struct
import sys
import zlib
from pathlib import Path

from e2e_support import Failures, e2e_workspace, main_window, reported, results_by_name, wait_until, xdotool

IDENTIFIER = "ai.tarnwell.app"
GUIDES, DOWNLOADS, CHEAT_SHEET = ("https://varnu.example/docs", "https://varnu.example/download",
                                  "https://varnu.example/cheat-sheet.html")


def write_png(path, width, height, rgba):
    """A minimal truecolour-with-alpha PNG."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\x00" + bytes(rgba) * width for _ in range(height))
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
                     + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def shell_windows(shell):
    """The shell's visible windows, its popup menus among them."""
    return set(xdotool("search", "--onlyvisible", "--pid", str(shell.pid)).split())


def main():
    executable = Path(sys.argv[1])
    failures = Failures()
    data_home = Path(os.environ["XDG_DATA_HOME"])
    config_home = Path(os.environ["XDG_CONFIG_HOME"])
    with e2e_workspace("menu", writable_pages=True, stand_in_browser=True) as work:
        write_png(data_home / IDENTIFIER / "e2e-icon.png", 4, 5, (0, 0, 255, 255))
        go = work.pages / "go.json"
        with work.running_shell(executable) as shell:
            reports = shell.wait_for(reported("ready"), 60)
            failures.expect(reported("ready")(reports), "the main page never got ready")
            window = wait_until(main_window, 10)
            failures.expect(window is not None, "no visible window titled Varnu")
            if window:
                xdotool("windowactivate", "--sync", window)
                # The accelerator of "help_guides".
                xdotool("key", "--clearmodifiers", "ctrl+shift+g")
                wait_until(lambda: GUIDES in work.opened_urls(), 10)
                # The menu bar by mouse: open Help, then choose its second item.
                before = shell_windows(shell)
                xdotool("mousemove", "--window", window, "--sync", "20", "12", "click", "1")
                failures.expect(wait_until(lambda: shell_windows(shell) - before, 10), "the Help menu did not open")
                xdotool("key", "Down", "Down", "Return")
                wait_until(lambda: DOWNLOADS in work.opened_urls(), 10)
                xdotool("windowactivate", "--sync", window)
                xdotool("key", "--clearmodifiers", "ctrl+shift+k")
                wait_until(lambda: CHEAT_SHEET in work.opened_urls(), 10)
                xdotool("key", "--clearmodifiers", "ctrl+shift+b")
            go.write_text(json.dumps({"check": True}))
            shell.wait_for(reported("beta-checked"), 30)
            go.write_text(json.dumps({"reload": True}))
            reports = shell.wait_for(reported("reloaded"), 30)
            failures.expect(shell.process.poll() is None, "the shell ended before it was stopped")
        stderr = work.shell_stderr()

        results = results_by_name(reports, "main")
        invalid = "invalid args `{}` for command `{}`: {}"
        app_config = str(config_home / IDENTIFIER)
        expected = {
            "app-version": {"ok": "2.3.21"},
            "app-name": {"ok": "Varnu"},
            "app-identifier": {"ok": IDENTIFIER},
            "app-trellis_version": {"ok": "1.0.0"},
            "app-bundle_type": {"ok": None},
            "app-register-listener": {"err": "app event \"backButton\" does not exist on this platform: the desktop "
                                             "sends the application no app events"},
            "path-app-data": {"ok": str(data_home / IDENTIFIER)},
            "path-app-config-file": {"ok": app_config + "/a/b.json"},
            "path-escape": {"err": invalid.format("path", "plugin:path|resolve_directory",
                                                  "the path must stay inside the directory: \"..\" is not "
                                                  "allowed: ../../.bashrc")},
            "path-join": {"ok": "/a/c.txt"},
            "path-extname": {"ok": "txt"},
            "image-png-size": {"ok": {"width": 3, "height": 2}},
            "image-png-first-pixel": {"ok": [255, 0, 0, 255], "length": 24, "bytes": True},
            "image-jpeg-size": {"ok": {"width": 3, "height": 2}},
            "image-not-an-image": {"err": "not an image: only PNG and JPEG data can be decoded"},
            "image-rows-missing": {"err": "not a valid png image: Not enough image data"},
            "image-claims-huge": {"err": "the image is too large: at most 16777216 pixels are decoded"},
            "image-from-path-size": {"ok": {"width": 4, "height": 5}},
            "resources-close": {"ok": None},
            "menu-append": {"ok": None},
            "beta-checked": {"ok": True},
            "menu-set-window-menu": {"ok": None},
            "menu-set-text": {"ok": None},
            "menu-text": {"ok": "Downloads…"},
            "menu-nsapp": {"err": "set_as_help_menu_for_nsapp is not supported on this platform: it has no "
                                  "application-wide Window or Help menu"},
            "menu-huge-text": {"err": invalid.format("text", "plugin:menu|set_text",
                                                     "the text is too long: at most 512 bytes")},
            "tray-new": {"err": "Command plugin:tray|new is not available: the tray facility is not registered"},
        }
        for name, answer in expected.items():
            failures.expect_equal(name, results.get(name), answer)
        truncated = results.get("image-truncated", {}).get("err", "")
        failures.expect(truncated.startswith("not a valid png image: "), f"image-truncated: {truncated!r}")
        failures.expect("does not exist" in results.get("image-after-close", {}).get("err", ""),
                        f"image-after-close: {results.get('image-after-close')!r}")
        failures.expect("is a Submenu, not a Menu" in results.get("menu-wrong-kind", {}).get("err", ""),
                        f"menu-wrong-kind: {results.get('menu-wrong-kind')!r}")
        items = results.get("menu-items", {}).get("ok") or []
        failures.expect_equal("menu-items kinds", [kind for _, kind in items],
                              ["MenuItem", "MenuItem", "MenuItem", "IconMenuItem", "CheckMenuItem"])
        failures.expect_equal("menu-get", results.get("menu-get"), {"ok": items[1] if len(items) > 1 else None})
        default = results.get("menu-default", {}).get("ok")
        failures.expect(isinstance(default, list) and len(default) == 2, f"menu-default: {default!r}")
        height = results.get("menu-bar-height", {})
        failures.expect(height.get("after", 0) < height.get("before", 0),
                        f"the menu bar took no room above the page: {height!r}")
        failures.expect_equal("opened by the menu", work.opened_urls(), [GUIDES, DOWNLOADS, CHEAT_SHEET])
        failures.expect("does not exist" in results.get("after-reload-text", {}).get("err", ""),
                        f"after the reload: {results.get('after-reload-text')!r}")
        failures.expect_equal("popup", results.get("popup"), {"ok": None})
        failures.expect_equal("popup-of-an-item", results.get("popup-of-an-item"),
                              {"err": invalid.format("rid", "plugin:menu|popup", "resource "
                                                     + str(results.get("popup-item", {}).get("ok", [0])[0])
                                                     + " is a MenuItem, not a Menu or Submenu")})
        failures.expect("[menu]" not in stderr, f"shell stderr: {stderr}")
        if failures.messages:
            work.print_diagnostics(shell)
    failures.finish()


if __name__ == "__main__":
    main()
