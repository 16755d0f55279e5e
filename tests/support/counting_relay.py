#!/usr/bin/env python3
"""A TCP relay that counts the bytes a client sends through it: listens on
HOST:PORT, passes every connection on to HOST:TARGET_PORT both
ways, and after each connection ends writes the running total of bytes
from clients to COUNT_FILE. Prints "PORT=N" once it is ready, and serves
until it is stopped.

    counting_relay.py HOST PORT TARGET_PORT COUNT_FILE"""
import os
import socket
import sys
import threading

host, port, target_port, count_file = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
lock = threading.Lock()
total = 0


def pump(src, dst, counted):
    global total
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            if counted:
                with lock:
                    total += len(data)
            dst.sendall(data)
    except OSError:
        pass
    for s in (dst, src):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def write_count(value):
    # Replaced whole, never truncated first: a reader never sees an empty file.
    with open(count_file + ".new", "w") as f:
        f.write(f"{value}\n")
    os.replace(count_file + ".new", count_file)


def relay(client):
    upstream = socket.create_connection((host, target_port))
    up = threading.Thread(target=pump, args=(client, upstream, True))
    up.start()
    pump(upstream, client, False)
    up.join()
    client.close()
    upstream.close()
    with lock:
        write_count(total)


def main():
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((host, port))
    listener.listen(16)
    write_count(0)
    print(f"PORT={listener.getsockname()[1]}", flush=True)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=relay, args=(client,), daemon=True).start()


if __name__ == "__main__":
    main()
