#!/usr/bin/env python3
"""Serves a folder over HTTPS on 127.0.0.1 with the updater's test certificate, for the updater tests.

Prints the port on its first line of output, then serves until stdin closes. Besides the folder's files:
  /redirect?to=URL   answers 302 with Location: URL
  /truncated/NAME    announces NAME's full length but sends only half of it, then closes
"""
import http.server
import os
import ssl
import sys
import threading
import urllib.parse


def main():
    folder, certificate, key = sys.argv[1:4]

    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=folder, **kwargs)

        def log_message(self, *args):
            pass

        def do_GET(self):
            url = urllib.parse.urlsplit(self.path)
            if url.path == "/redirect":
                self.send_response(302)
                self.send_header("Location", urllib.parse.parse_qs(url.query)["to"][0])
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if url.path.startswith("/truncated/"):
                with open(os.path.join(folder, url.path[len("/truncated/"):]), "rb") as file:
                    body = file.read()
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body[: len(body) // 2])
                self.wfile.flush()
                self.close_connection = True
                return
            super().do_GET()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
