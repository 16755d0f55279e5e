#!/usr/bin/env python3
"""A slow link in front of the loopback sink, for the benchmark.

  shaper.py PORT_FILE TARGET_PORT MBIT RTT_MS

Listens on a free port of 127.0.0.1 (written to PORT_FILE) and forwards each
connection to 127.0.0.1:TARGET_PORT. Each direction is a link of MBIT Mbit/s
whose bytes arrive RTT_MS / 2 milliseconds after they left: a byte waits for
the bytes before it to be sent at that rate, then for the delay. What a link
holds in flight is bounded by its rate times the round trip (at least 256 KiB);
past that the proxy stops reading, so the sender's own socket fills and it
waits as it would on a real link.
"""

import asyncio
import collections
import os
import sys
import time

PORT_FILE, TARGET = sys.argv[1], int(sys.argv[2])
RATE = float(sys.argv[3]) * 1e6 / 8  # bytes per second
DELAY = float(sys.argv[4]) / 2000.0  # one way, seconds
IN_FLIGHT = max(256 * 1024, int(RATE * DELAY * 2))
READ_SIZE = 64 * 1024


async def pump(reader, writer):
    queue = collections.deque()  # (due time, bytes)
    held = 0
    room = asyncio.Event()
    room.set()
    ready = asyncio.Event()
    free_at = 0.0  # when the link has sent everything it was given
    done = False

    async def deliver():
        nonlocal held
        while True:
            while not queue:
                if done:
                    return
                ready.clear()
                await ready.wait()
            due, data = queue.popleft()
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            writer.write(data)
            await writer.drain()
            held -= len(data)
            if held < IN_FLIGHT:
                room.set()

    sender = asyncio.create_task(deliver())
    try:
        while True:
            await room.wait()
            data = await reader.read(READ_SIZE)
            if not data:
                break
            now = time.monotonic()
            free_at = max(free_at, now) + len(data) / RATE
            queue.append((free_at + DELAY, data))
            held += len(data)
            if held >= IN_FLIGHT:
                room.clear()
            ready.set()
    except ConnectionError:
        pass
    done = True
    ready.set()
    try:
        await sender
        writer.write_eof()
    except (ConnectionError, OSError):
        pass


async def handle(client_reader, client_writer):
    try:
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", TARGET)
    except OSError:
        client_writer.close()
        return
    await asyncio.gather(pump(client_reader, server_writer), pump(server_reader, client_writer))
    for w in (server_writer, client_writer):
        w.close()


async def main():
    server = await asyncio.start_server(handle, "127.0.0.1", 0)
    with open(PORT_FILE + ".tmp", "w") as f:
        f.write(str(server.sockets[0].getsockname()[1]))
    os.rename(PORT_FILE + ".tmp", PORT_FILE)
    async with server:
        await server.serve_forever()


asyncio.run(main())
