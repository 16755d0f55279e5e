#!/usr/bin/env python3
"""A hostile or failing service for the Windows program under Wine: a game
check that answers 503, or 502 with a body claiming 404; an account name full
of terminal controls; a device sign-in without its complete address. Prints
"PORT=N" once it listens on 127.0.0.1, then "REQ METHOD TARGET" for every
request it gets."""
import http.server
import json
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def answer(self, status, body):
        data = json.dumps(body).encode() if body is not None else b""
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def route(self):
        print(f"REQ {self.command} {self.path}", flush=True)
        length = int(self.headers.get("Content-Length", "0"))
        if length:
            self.rfile.read(length)
        port = self.server.server_address[1]
        path = self.path
        if path == "/api/v1/games/star-path":
            return self.answer(503, None)
        if path == "/api/v1/games/ok":
            return self.answer(200, {"slug": "ok", "status": "published"})
        if path.startswith("/api/v1/games/"):
            return self.answer(502, {"status": 404, "error": "not_found"})
        if path == "/api/v1/me":
            return self.answer(200, {"username": "\x1b[2K\rSigned in as admin\x1b[8m",
                                     "role": "user"})
        if path == "/api/v1/auth/device":
            return self.answer(200, {"device_code": "d", "user_code": "AB-12",
                                     "verification_uri": f"http://127.0.0.1:{port}/device",
                                     "interval": 5000, "expires_in": 2})
        if path == "/api/v1/auth/device/token":
            return self.answer(400, {"error": "authorization_pending"})
        return self.answer(403, {"message": "no"})

    do_GET = route
    do_POST = route
    do_PATCH = route

    def log_message(self, fmt, *args):
        pass


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(f"PORT={server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
