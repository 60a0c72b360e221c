#!/usr/bin/env python3
"""Peak memory and time to the error of Torvane's engine against servers that send too much.

Runs the headless host (torvane-bench-host) against a server on 127.0.0.1 that answers
ranged GETs in one of these ways, and prints a Markdown table:

  ignore-ranges  200 with the whole file, whatever range was asked for
  endless        206 with the asked Content-Range, no Content-Length, and a body that goes
                 on past the range (up to --endless-cap bytes more, then the connection closes)
  normal         a correct server, for comparison

For each run: the host's peak RSS (GNU time), its wall time, the bytes the server sent per
connection, and, for the endless body, the time from the last byte of the span to the end of
the host (the time to the error).
"""

import argparse
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from rangeserver import LoopbackServer, RangeHandler

MIB = 1024 * 1024
GNU_TIME = "/usr/bin/time"
CHUNK = 256 * 1024


class Server(LoopbackServer):
    def __init__(self, mode, size, endless_cap):
        super().__init__(Handler, size)
        self.mode = mode
        self.endless_cap = endless_cap
        self.sent = []  # bytes sent per GET
        self.span_ends = []  # monotonic time each endless answer finished its span

    def record(self, sent, span_end=None):
        with self.lock:
            self.sent.append(sent)
            if span_end is not None:
                self.span_ends.append(span_end)


class Handler(RangeHandler):
    def do_GET(self):
        size = self.server.size
        asked = self.asked_range()
        first, last = asked or (0, size - 1)
        mode = self.server.mode
        if mode == "ignore-ranges" or not asked:
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            first, last = 0, size - 1
        else:
            self.send_response(206)
            self.send_header("Content-Range", f"bytes {first}-{last}/{size}")
            if mode != "endless":
                self.send_header("Content-Length", str(last - first + 1))
        self.send_header("Connection", "close")
        self.end_headers()
        sent, span_end = self.send_body(last - first + 1)
        if mode == "endless" and span_end is not None:
            sent += self.send_body(self.server.endless_cap)[0]
        self.server.record(sent, span_end if mode == "endless" else None)

    def send_body(self, count):
        """Sends count bytes; returns the bytes sent and the time the last one went, or None
        when the client went away first."""
        chunk = b"x" * CHUNK
        sent = 0
        try:
            while sent < count:
                part = chunk[: min(CHUNK, count - sent)]
                self.wfile.write(part)
                sent += len(part)
            self.wfile.flush()
        except OSError:
            return sent, None
        return sent, time.monotonic()


def run_case(host, mode, size, threads, endless_cap):
    server = Server(mode, size, endless_cap)
    server.start()
    folder = Path(tempfile.mkdtemp(prefix="torvane-overflow-"))
    rss_file = folder / "rss"
    url = server.url("overflow.bin")
    started = time.monotonic()
    process = subprocess.run(
        [GNU_TIME, "-f", "%M", "-o", str(rss_file), "--", str(host), url, str(folder), str(threads)],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    ended = time.monotonic()
    server.stop()
    rss_mib = int(rss_file.read_text().split()[-1]) / 1024
    shutil.rmtree(folder, ignore_errors=True)
    with server.lock:
        sent = list(server.sent)
        span_ends = list(server.span_ends)
    error_after = f"{ended - max(span_ends):.2f} s" if span_ends else "-"
    outcome = "ok" if process.returncode == 0 else "error"
    return {
        "case": f"{mode}, {size // MIB} MiB, {threads} conn.",
        "outcome": outcome,
        "rss": f"{rss_mib:.0f} MiB",
        "wall": f"{ended - started:.2f} s",
        "sent": f"{max(sent) / MIB:.1f} MiB" if sent else "-",
        "error_after": error_after,
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", type=Path, required=True, help="the torvane-bench-host executable")
    parser.add_argument("--endless-cap", type=int, default=512,
                        help="MiB an endless body sends past the range before it closes (default 512)")
    parser.add_argument("--cases", default="ignore-ranges:64:10,endless:64:1,endless:64:10,normal:256:10",
                        help="mode:MiB:connections, comma-separated")
    args = parser.parse_args()
    rows = []
    for case in args.cases.split(","):
        mode, mib, threads = case.split(":")
        print(f"running {case}", file=sys.stderr)
        rows.append(run_case(args.host, mode, int(mib) * MIB, int(threads), args.endless_cap * MIB))
    print("| Server | Outcome | Peak RSS | Wall | Most sent on one connection | Error after the span's last byte |")
    print("|---|---|---|---|---|---|")
    for row in rows:
        print(f"| {row['case']} | {row['outcome']} | {row['rss']} | {row['wall']} | {row['sent']} | {row['error_after']} |")


if __name__ == "__main__":
    main()
