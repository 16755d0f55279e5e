#!/usr/bin/env python3
"""A one-route HTTPS stand-in for the smoke suite: GET /api/v1/me answers an
account, anything else 404. Listens on localhost at a free port, prints
"PORT=N" once it is ready, and serves until it is stopped."""
import http.server
import json
import ssl
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        if self.path == "/api/v1/me" and self.headers.get("Authorization") == "Bearer t":
            status, body = 200, {"id": 7, "username": "ada", "role": "creator", "creator": True}
        else:
            status, body = 404, {"error": "not_found", "message": "no such route"}
        data = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, fmt, *args):
        sys.stderr.write(fmt % args + "\n")


def main():
    cert, key = sys.argv[1], sys.argv[2]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(f"PORT={server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
