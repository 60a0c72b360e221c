#!/usr/bin/env python3
"""What a failed download's other connections still cost: Torvane's engine against a server
that refuses one range and serves the others.

Runs the headless host (torvane-bench-host) with two connections against a server on
127.0.0.1 that answers the range from byte 0 with 500 (after --refuse-after seconds, so the
other range is under way by then) and the other range (the
leftover) in one of these ways, and prints a Markdown table:

  flowing  206 with the asked range, paced at --rate MiB/s
  silent   nothing at all: the connection stays open and quiet

For each run: the bytes the server sent on the leftover's connection (of the range's size),
the time from the 500 to the moment the leftover's connection was closed by the host, and
the time from the 500 to the end of the host (every worker has returned by then).
"""

import argparse
import select
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from rangeserver import LoopbackServer, RangeHandler

MIB = 1024 * 1024
CHUNK = 64 * 1024


class Server(LoopbackServer):
    def __init__(self, mode, size, rate, refuse_after):
        super().__init__(Handler, size)
        self.refuse_after = refuse_after
        self.mode = mode
        self.rate = rate
        self.refused_at = None  # when the 500 went out
        self.leftover = None  # (bytes sent, range size, time the host closed the connection)


class Handler(RangeHandler):
    def do_GET(self):
        first, last = self.asked_range()
        if first == 0:
            # Wait until the other range's request is in, so the leftover is under way.
            time.sleep(self.server.refuse_after)
            self.send_response(500)
            self.send_header("Content-Length", "0")
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.flush()
            with self.server.lock:
                self.server.refused_at = time.monotonic()
            return
        count = last - first + 1
        if self.server.mode == "silent":
            sent, closed_at = 0, self.wait_for_close()
        else:
            sent, closed_at = self.send_paced(first, last, count)
        with self.server.lock:
            self.server.leftover = (sent, count, closed_at)

    def wait_for_close(self):
        """Holds the connection silent until the client closes it; the time it did."""
        sock = self.connection
        while True:
            readable, _, _ = select.select([sock], [], [], 60)
            if not readable:
                return None
            try:
                if not sock.recv(4096):
                    return time.monotonic()
            except OSError:
                return time.monotonic()

    def send_paced(self, first, last, count):
        """Sends the range at the server's rate; the bytes sent and, when the client went away
        first, the time it did."""
        self.send_response(206)
        self.send_header("Content-Range", f"bytes {first}-{last}/{self.server.size}")
        self.send_header("Content-Length", str(count))
        self.send_header("Connection", "close")
        self.end_headers()
        chunk = b"x" * CHUNK
        started = time.monotonic()
        sent = 0
        try:
            while sent < count:
                part = chunk[: min(CHUNK, count - sent)]
                self.wfile.write(part)
                self.wfile.flush()
                sent += len(part)
                ahead = started + sent / self.server.rate - time.monotonic()
                if ahead > 0:
                    time.sleep(ahead)
        except OSError:
            return sent, time.monotonic()
        return sent, None


def run_case(host, mode, size, rate, refuse_after):
    server = Server(mode, size, rate, refuse_after)
    server.start()
    folder = Path(tempfile.mkdtemp(prefix="torvane-leftover-"))
    url = server.url("leftover.bin")
    subprocess.run([str(host), url, str(folder), "2"], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=120)
    ended = time.monotonic()
    time.sleep(0.3)  # lets the server notice a close that came with the host's exit
    server.stop()
    shutil.rmtree(folder, ignore_errors=True)
    with server.lock:
        refused_at, leftover = server.refused_at, server.leftover
    sent, count, closed_at = leftover
    return {
        "case": f"{mode}, {size // MIB} MiB" + (f" at {rate / MIB:g} MiB/s" if mode == "flowing" else ""),
        "sent": f"{sent / MIB:.2f} of {count / MIB:.0f} MiB",
        "closed": f"{closed_at - refused_at:.3f} s" if closed_at else "never (range sent whole)",
        "ended": f"{ended - refused_at:.3f} s",
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", type=Path, required=True, help="the torvane-bench-host executable")
    parser.add_argument("--size", type=int, default=64, help="file size in MiB (default 64)")
    parser.add_argument("--rate", type=float, default=4, help="MiB/s of the flowing leftover (default 4)")
    parser.add_argument("--modes", default="flowing,silent", help="comma-separated")
    parser.add_argument("--refuse-after", type=float, default=0.5,
                        help="seconds the 500 waits after the range from byte 0 was asked (default 0.5)")
    args = parser.parse_args()
    rows = []
    for mode in args.modes.split(","):
        print(f"running {mode}", file=sys.stderr)
        rows.append(run_case(args.host, mode, args.size * MIB, args.rate * MIB, args.refuse_after))
    print("| Leftover | Sent on its connection | Closed after the 500 | Host ended after the 500 |")
    print("|---|---|---|---|")
    for row in rows:
        print(f"| {row['case']} | {row['sent']} | {row['closed']} | {row['ended']} |")


if __name__ == "__main__":
    main()
