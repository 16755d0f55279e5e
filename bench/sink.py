#!/usr/bin/env python3
"""A loopback stand-in for the service's API and storage, for the benchmark.

  sink.py PORT_FILE [KEEP_DIR]

Listens on a free port of 127.0.0.1 and writes the port to PORT_FILE. Storage
uploads are read and thrown away, except for the game "keep": its uploads are
saved in KEEP_DIR, with the digest and size the upload slot was asked for in
KEEP_DIR/<name>.slot, so that the benchmark can check them afterwards.
"""

import json
import os
import re
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PORT_FILE = sys.argv[1]
KEEP_DIR = sys.argv[2] if len(sys.argv) > 2 else None
READ_SIZE = 1 << 20


class Handler(BaseHTTPRequestHandler):
    # HTTP/1.1, so that `curl -T` gets its 100-continue at once instead of
    # waiting for it.
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body=None):
        data = json.dumps(body).encode() if body is not None else b""
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def body(self):
        return self.rfile.read(int(self.headers.get("Content-Length") or 0))

    def do_GET(self):
        if self.path == "/api/v1/me":
            return self.answer(200, {"id": 1, "username": "bench", "role": "creator"})
        m = re.fullmatch(r"/api/v1/games/([^/]+)", self.path)
        self.answer(200, {"slug": m.group(1)}) if m else self.answer(404, {"message": "no route"})

    def do_POST(self):
        request = json.loads(self.body() or b"{}")
        m = re.fullmatch(r"/api/v1/creator/games/([^/]+)/(uploads|releases)", self.path)
        if not m:
            return self.answer(404, {"message": "no route"})
        game, what = m.groups()
        if what == "releases":
            return self.answer(201, {"version": request.get("version", "")})
        name = request.get("filename", "upload")
        if game == "keep" and KEEP_DIR:
            with open(os.path.join(KEEP_DIR, name + ".slot"), "w") as f:
                json.dump({"sha256": request.get("sha256"), "size": request.get("size")}, f)
        # The address the request came to, so that an upload goes through the
        # same shaped link as the API calls.
        host = self.headers.get("Host") or "127.0.0.1:%d" % self.server.server_address[1]
        self.answer(201, {"upload_id": "u-" + name,
                          "put_url": "http://%s/storage/%s/%s" % (host, game, name),
                          "headers": {}})

    def do_PUT(self):
        left = int(self.headers.get("Content-Length") or 0)
        m = re.fullmatch(r"/storage/([^/]+)/([^/]+)", self.path)
        keep = None
        if m and m.group(1) == "keep" and KEEP_DIR:
            keep = open(os.path.join(KEEP_DIR, m.group(2)), "wb")
        buf = memoryview(bytearray(READ_SIZE))
        while left > 0:
            got = self.rfile.readinto(buf[:min(left, READ_SIZE)])
            if not got:
                break
            if keep:
                keep.write(buf[:got])
            left -= got
        if keep:
            keep.close()
        self.answer(201 if left == 0 else 400)


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(PORT_FILE + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(PORT_FILE + ".tmp", PORT_FILE)
server.serve_forever()
