#!/usr/bin/env python3
"""Serves a folder over HTTPS on 127.0.0.1 with the updater's test certificate, for the updater tests.

Prints the port on its first line of output, then serves until stdin closes. Besides the folder's files:
  /redirect?to=URL   answers 302 with Location: URL
  /truncated/NAME    announces NAME's full length but sends only half of it, then closes
  /chunked?bytes=N   N zero bytes in chunked transfer encoding, with no length announced
  /stalled/NAME      announces NAME's full length, then sends nothing until the server stops
"""
import http.server
import os
import ssl
import sys
import threading
import urllib.parse


def main():
    folder, certificate, key = sys.argv[1:4]
    stopping = threading.Event()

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
            if url.path.startswith("/stalled/"):
                length = os.path.getsize(os.path.join(folder, url.path[len("/stalled/"):]))
                self.send_response(200)
                self.send_header("Content-Length", str(length))
                self.end_headers()
                self.wfile.flush()
                stopping.wait()
                self.close_connection = True
                return
            if url.path == "/chunked":
                self.send_chunked(int(urllib.parse.parse_qs(url.query)["bytes"][0]))
                return
            super().do_GET()

        def send_chunked(self, length):
            self.protocol_version = "HTTP/1.1"  # chunked transfer encoding needs it
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            chunk = bytes(64 * 1024)
            try:
                while length > 0:
                    piece = chunk[: min(length, len(chunk))]
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                    length -= len(piece)
                self.wfile.write(b"0\r\n\r\n")
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                pass  # the client stopped reading
            self.close_connection = True

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    sys.stdin.read()
    stopping.set()
    server.shutdown()


if __name__ == "__main__":
    main()
