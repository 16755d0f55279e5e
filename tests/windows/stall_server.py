#!/usr/bin/env python3
"""A stand-in that stalls an upload, for the smoke suite's interrupt test:
GET /api/v1/games/SLUG answers the game; POST .../uploads prints "UPLOAD"
(by then the client has written and closed its archive) and never answers.
Listens on 127.0.0.1 at a free port and prints "PORT=N" once it is ready."""
import http.server
import json
import sys
import threading


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        data = json.dumps({"slug": self.path.rsplit("/", 1)[-1], "title": "T"}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.path.endswith("/uploads"):
            print("UPLOAD", flush=True)
            threading.Event().wait()  # until the process is stopped
        self.send_response(404)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, fmt, *args):
        sys.stderr.write(fmt % args + "\n")


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(f"PORT={server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
