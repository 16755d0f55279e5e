#!/usr/bin/env python3
"""A storage stand-in over HTTPS that offers HTTP/2 before HTTP/1.1, as a
server with HTTP/2 enabled does, but speaks only HTTP/1.1: a client that
picks HTTP/2 gets its connection closed. Takes the certificate and key,
prints "PORT=N" once it listens, and for each connection prints the
protocol the client chose ("ALPN=h2", "ALPN=http/1.1", "ALPN=none"). A PUT
is read whole and refused with 403, as a storage refuses a bad signature."""
import socket
import ssl
import sys
import threading


def serve(conn):
    with conn:
        chosen = conn.selected_alpn_protocol() or "none"
        print(f"ALPN={chosen}", flush=True)
        if chosen == "h2":
            return
        data = b""
        while b"\r\n\r\n" not in data:
            got = conn.recv(65536)
            if not got:
                return
            data += got
        head, rest = data.split(b"\r\n\r\n", 1)
        length = 0
        for line in head.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value.strip())
        while len(rest) < length:
            got = conn.recv(65536)
            if not got:
                return
            rest += got
        body = b"<Error><Code>AccessDenied</Code><Message>No</Message></Error>"
        conn.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: " + str(len(body)).encode() +
                     b"\r\nConnection: close\r\n\r\n" + body)


def main():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    context.set_alpn_protocols(["h2", "http/1.1"])
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print(f"PORT={listener.getsockname()[1]}", flush=True)
    while True:
        raw, _ = listener.accept()
        try:
            conn = context.wrap_socket(raw, server_side=True)
        except (ssl.SSLError, OSError):
            raw.close()
            continue
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
