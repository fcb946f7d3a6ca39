#!/usr/bin/env python3
"""The front-end server that e2e tests rely on: window addresses fall back to index.html, nothing outside the
root is served, POST /report appends one JSON line per report, and the cookie endpoints set an HttpOnly cookie
and show the cookies a request carried."""

import http.client
import json
import subprocess
import tempfile
import unittest
from pathlib import Path

SERVE = Path(__file__).resolve().parent / "frontend" / "serve"


class FrontendServerTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        base = Path(self.folder.name)
        (base / "secret.txt").write_text("outside the root")
        self.root = base / "pages"
        (self.root / "fixture").mkdir(parents=True)
        (self.root / "index.html").write_text("ROOT INDEX")
        (self.root / "page.js").write_text("PAGE JS")
        (self.root / "fixture" / "index.html").write_text("FIXTURE INDEX")
        self.report = base / "report.jsonl"
        self.server = subprocess.Popen(
            [str(SERVE), "--root", str(self.root), "--report", str(self.report), "--port", "0"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(self.stop_server)
        banner = self.server.stdout.readline()
        self.assertIn("serving", banner)
        self.port = int(banner.rstrip().rstrip("/").rsplit(":", 1)[1])

    def stop_server(self):
        self.server.terminate()
        self.server.wait(timeout=10)
        self.server.stdout.close()
        self.folder.cleanup()

    def request(self, method, path, body=None):
        status, text, _ = self.exchange(method, path, body)
        return status, text

    def exchange(self, method, path, body=None, headers=None):
        """The status, body and headers of the answer."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        try:
            connection.request(method, path, body=None if body is None else body.encode(),
                               headers={"Content-Type": "application/json", **(headers or {})})
            response = connection.getresponse()
            return response.status, response.read().decode(), response.headers
        finally:
            connection.close()

    def test_paths(self):
        cases = [
            ("/", "ROOT INDEX"),
            ("/?view=live-call", "ROOT INDEX"),
            ("/page.js", "PAGE JS"),
            ("/fixture/", "FIXTURE INDEX"),
            ("/no/such/page", "ROOT INDEX"),
            ("/../secret.txt", "ROOT INDEX"),
            ("/%2e%2e/secret.txt", "ROOT INDEX"),
            ("/fixture/../../secret.txt", "ROOT INDEX"),
        ]
        for path, expected in cases:
            with self.subTest(path=path):
                self.assertEqual(self.request("GET", path), (200, expected))

    def test_reports_are_appended_as_lines(self):
        self.assertEqual(self.request("POST", "/report", '{"step": 1,\n "text": "a\\nb é"}')[0], 204)
        self.assertEqual(self.request("POST", "/report", "[1, 2.5, null]")[0], 204)
        self.assertEqual(self.request("POST", "/report", "not json")[0], 400)
        self.assertEqual(self.request("POST", "/elsewhere", "{}")[0], 404)
        lines = self.report.read_text(encoding="utf-8").splitlines()
        self.assertEqual([json.loads(line) for line in lines], [{"step": 1, "text": "a\nb é"}, [1, 2.5, None]])

    def test_cookies(self):
        cases = [
            ("/set-cookie?name=login&value=a1&max-age=86400", 204,
             ["login=a1; Path=/; HttpOnly; SameSite=Lax; Max-Age=86400"]),
            ("/set-cookie?name=visit&value=b2", 204, ["visit=b2; Path=/; HttpOnly; SameSite=Lax"]),
            ("/set-cookie?name=login&value=a;Domain=x", 400, []),
            ("/set-cookie?value=a1", 400, []),
            ("/set-cookie?name=login&value=a1&max-age=soon", 400, []),
        ]
        for path, status, set_cookies in cases:
            with self.subTest(path=path):
                answer_status, _, headers = self.exchange("GET", path)
                self.assertEqual((answer_status, headers.get_all("Set-Cookie", [])), (status, set_cookies))
        self.assertEqual(self.exchange("GET", "/cookies", headers={"Cookie": "login=a1; visit=b2"})[1],
                         '{"cookie": "login=a1; visit=b2"}')
        self.assertEqual(self.request("GET", "/cookies"), (200, '{"cookie": ""}'))


if __name__ == "__main__":
    unittest.main()
