#!/usr/bin/env python3
"""A loopback file server whose connections behave as uneven or unreliable paths do.

Serves one file from a free port of 127.0.0.1 (HEAD, GET, single byte ranges, If-Range
against its strong ETag or its Last-Modified), each answer paced at its connection's rate,
in one of these modes:

  uneven  the k-th connection to send a GET is paced at the k-th rate of --rates,
          cycling through the list (so "4M,4M,4M,512K,4M,4M,4M,4M,4M,512K" gives one slow
          connection in the first four and two in the first ten, even after a probe)
  flaky   every connection at --rate; the GETs the schedule names (--first, --every,
          --times) are cut with a TCP reset once --share of their span has gone out
  silent  as flaky, but the scheduled GETs go quiet instead: the connection stays open and
          sends nothing more until the client closes it or --silent-hold seconds pass
  limit   every connection at --rate; at most --limit GETs are served at once, and a GET
          beyond them gets 503 with Retry-After: 1
  steady  every connection at --rate, and nothing goes wrong

A GET's span is the range it asked for, clipped to the file; for an open range
("bytes=N-") or the whole file it is --span-cap bytes at most, so a tool that asks for the
rest of the file and reads only its part still meets the cut.

Prints "port N" on standard output once it listens, then answers each line "stats" on its
standard input with what it did so far as one line of JSON (the same figures, and the
answers still going out as "in_flight"), so a client can be stopped after a share of the
file and the bytes of its next run told apart. Runs until SIGTERM or SIGINT, or by itself
for --lifetime seconds, and serves --max-requests requests at most; then writes what it did
(requests, bytes sent, resets, silences, refusals) as JSON to --stats.
"""

import argparse
import email.utils
import json
import os
import select
import signal
import socket
import struct
import sys
import threading
import time
from pathlib import Path

from rangeserver import LoopbackServer, RangeHandler

MIB = 1024 * 1024
MODES = ("uneven", "flaky", "silent", "limit", "steady")


def parse_rate(text):
    """Bytes per second from '4M', '512K' or a plain number."""
    text = text.strip()
    factor = {"K": 1024, "M": MIB, "G": 1024 * MIB}.get(text[-1:].upper(), 1)
    number = float(text[:-1] if factor != 1 else text)
    if number <= 0:
        raise argparse.ArgumentTypeError(f"not a positive rate: {text}")
    return int(number * factor)


def parse_rates(text):
    rates = [parse_rate(part) for part in text.split(",") if part.strip()]
    if not rates:
        raise argparse.ArgumentTypeError("no rate given")
    return rates


class Server(LoopbackServer):
    def __init__(self, args):
        super().__init__(Handler, args.file.stat().st_size)
        self.args = args
        self.fd = os.open(args.file, os.O_RDONLY)
        stat = os.fstat(self.fd)
        self.etag = f'"{stat.st_size:x}-{int(stat.st_mtime):x}"'
        # A Last-Modified within the second of an answer's Date is only a weak validator,
        # and a file made just before the start would give one; the file does not change
        # while served, so it may be dated a second before the start.
        modified = min(stat.st_mtime, time.time() - 1)
        self.last_modified = email.utils.formatdate(modified, usegmt=True)
        self.connections = 0  # connections that sent a GET, in their order
        self.requests = 0
        self.in_flight = 0
        self.started = time.monotonic()
        self.log = open(args.log, "w") if args.log else None
        self.stats = {"mode": args.mode, "size": self.size, "gets": 0, "heads": 0,
                      "bytes_sent": 0, "resets": 0, "silences": 0, "refused_503": 0,
                      "most_in_flight": 0, "over_max_requests": 0}

    def note(self, text):
        """One line of the request log, when one was asked for."""
        if self.log is not None:
            with self.lock:
                self.log.write(f"{time.monotonic() - self.started:8.3f} {text}\n")
                self.log.flush()

    def count(self, key, amount=1):
        with self.lock:
            self.stats[key] += amount

    def snapshot(self):
        with self.lock:
            return dict(self.stats, in_flight=self.in_flight)

    def scheduled(self, get_number):
        """Whether the schedule cuts (or silences) the GET of this number, counted from 1."""
        a = self.args
        if self.args.mode not in ("flaky", "silent") or get_number < a.first:
            return False
        if (get_number - a.first) % a.every:
            return False
        return (get_number - a.first) // a.every < a.times


class Handler(RangeHandler):
    # Bounds a client that stops reading, or holds an idle connection open.
    timeout = 60

    def setup(self):
        super().setup()
        self.rate = None  # set at this connection's first GET

    def version_headers(self):
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("ETag", self.server.etag)
        self.send_header("Last-Modified", self.server.last_modified)

    def do_HEAD(self):
        self.server.count("heads")
        self.server.note(f"HEAD from port {self.client_address[1]}")
        self.send_response(200)
        self.send_header("Content-Length", str(self.server.size))
        self.version_headers()
        self.end_headers()

    def span(self):
        """(status, first, last, bounded) for this GET: status 416 when the range is past the
        end; bounded when the range named its last byte."""
        size = self.server.size
        text = self.headers.get("Range", "").strip()
        if_range = self.headers.get("If-Range")
        if not text.startswith("bytes=") or "," in text or (
                if_range is not None and if_range.strip() not in (self.server.etag,
                                                                  self.server.last_modified)):
            return 200, 0, size - 1, False
        first_text, _, last_text = text[len("bytes="):].partition("-")
        try:
            if not first_text:  # a suffix: the last N bytes
                count = int(last_text)
                return 206, max(0, size - count), size - 1, True
            first = int(first_text)
            last = int(last_text) if last_text else size - 1
        except ValueError:
            return 200, 0, size - 1, False
        if first >= size or last < first:
            return 416, 0, 0, True
        return 206, first, min(last, size - 1), bool(last_text)

    def do_GET(self):
        server, args = self.server, self.server.args
        with server.lock:
            server.requests += 1
            over = server.requests > args.max_requests
            get_number = server.requests
            if self.rate is None:
                if args.mode == "uneven":
                    self.rate = args.rates[server.connections % len(args.rates)]
                else:
                    self.rate = args.rate
                server.connections += 1
            admitted = args.mode != "limit" or server.in_flight < args.limit
            if admitted and not over:
                server.in_flight += 1
                server.stats["most_in_flight"] = max(server.stats["most_in_flight"],
                                                     server.in_flight)
            server.stats["gets"] += 1
        if over:
            server.count("over_max_requests")
            self.refuse(503)
            return
        if not admitted:
            server.count("refused_503")
            self.refuse(503, retry_after=True)
            server.note(f"GET #{get_number} {self.headers.get('Range')}: 503")
            return
        try:
            self.answer(get_number)
        finally:
            with server.lock:
                server.in_flight -= 1

    def refuse(self, status, retry_after=False):
        self.send_response(status)
        if retry_after:
            self.send_header("Retry-After", "1")
        self.send_header("Content-Length", "0")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True

    def answer(self, get_number):
        server, args = self.server, self.server.args
        status, first, last, bounded = self.span()
        if status == 416:
            self.send_response(416)
            self.send_header("Content-Range", f"bytes */{server.size}")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        count = last - first + 1
        self.send_response(status)
        if status == 206:
            self.send_header("Content-Range", f"bytes {first}-{last}/{server.size}")
        self.send_header("Content-Length", str(count))
        self.version_headers()
        self.end_headers()
        self.wfile.flush()
        cut_at = None
        if server.scheduled(get_number):
            # An open range or the whole file: most tools read only their part of it.
            span = count if bounded else min(count, args.span_cap)
            cut_at = max(1, int(span * args.share))
        sent = self.send_paced(first, count if cut_at is None else min(cut_at, count))
        outcome = "whole" if sent == count else "client went away"
        if cut_at is not None and sent == cut_at < count:
            if args.mode == "flaky":
                server.count("resets")
                self.reset()
                outcome = "reset"
            else:
                server.count("silences")
                self.hold_silent()
                outcome = "silent"
        self.close_connection = self.close_connection or sent < count
        server.note(f"GET #{get_number} {self.headers.get('Range')} at {self.rate} B/s "
                    f"from port {self.client_address[1]}: {status}, {sent} of {count} bytes, "
                    f"{outcome}")

    def send_paced(self, first, count):
        """Sends count bytes of the file from first at this connection's rate; the bytes
        sent (fewer when the client went away)."""
        rate = self.rate
        chunk = max(4096, min(64 * 1024, rate // 20))
        started = time.monotonic()
        sent = 0
        try:
            while sent < count:
                data = os.pread(self.server.fd, min(chunk, count - sent), first + sent)
                if not data:
                    break
                self.wfile.write(data)
                sent += len(data)
                self.server.count("bytes_sent", len(data))
                ahead = started + sent / rate - time.monotonic()
                if ahead > 0:
                    time.sleep(ahead)
        except OSError:
            self.close_connection = True
        return sent

    def reset(self):
        """Ends the connection with a TCP reset, at once (no FIN before it)."""
        self.close_connection = True
        try:
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
        except OSError:
            pass

    def hold_silent(self):
        """Sends nothing more until the client closes or the hold ends."""
        self.close_connection = True
        deadline = time.monotonic() + self.server.args.silent_hold
        sock = self.connection
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return
            try:
                readable, _, _ = select.select([sock], [], [], min(left, 1.0))
                if readable and not sock.recv(4096):
                    return
            except (OSError, ValueError):
                return

    def finish(self):
        try:
            super().finish()
        except OSError:
            pass


def parse_args(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--file", type=Path, required=True, help="the file to serve")
    parser.add_argument("--mode", choices=MODES, required=True)
    parser.add_argument("--rates", type=parse_rates,
                        default=parse_rates("4M,4M,4M,512K,4M,4M,4M,4M,4M,512K"),
                        help="uneven: per-connection rates per second, cycled in the order the "
                             "connections send their first GET (default 4M,4M,4M,512K,4M,4M,4M,"
                             "4M,4M,512K)")
    parser.add_argument("--rate", type=parse_rate, default=2 * MIB,
                        help="flaky, silent, limit, steady: every connection's rate per second "
                             "(default 2M)")
    parser.add_argument("--first", type=int, default=2,
                        help="flaky, silent: the first GET cut, counted from 1 (default 2)")
    parser.add_argument("--every", type=int, default=3,
                        help="flaky, silent: then every this many GETs (default 3)")
    parser.add_argument("--times", type=int, default=4,
                        help="flaky, silent: at most this many GETs cut (default 4)")
    parser.add_argument("--share", type=float, default=0.5,
                        help="flaky, silent: the share of its span a cut GET sends first "
                             "(default 0.5)")
    parser.add_argument("--span-cap", type=parse_rate, default=4 * MIB,
                        help="flaky, silent: the span of an open range or of the whole file, at "
                             "most (default 4M)")
    parser.add_argument("--silent-hold", type=float, default=120,
                        help="silent: seconds a quiet connection is held at most (default 120)")
    parser.add_argument("--limit", type=int, default=3,
                        help="limit: GETs served at once (default 3)")
    parser.add_argument("--lifetime", type=float, default=900,
                        help="seconds the server runs at most (default 900)")
    parser.add_argument("--max-requests", type=int, default=20000,
                        help="GETs answered at most; later ones get 503 (default 20000)")
    parser.add_argument("--stats", type=Path, help="where to write what it did, as JSON")
    parser.add_argument("--log", type=Path, help="where to write a line per request")
    args = parser.parse_args(argv)
    if not 0 < args.share < 1:
        parser.error("--share must be between 0 and 1")
    if min(args.first, args.every, args.limit, args.max_requests) < 1 or args.times < 0:
        parser.error("--first, --every, --limit and --max-requests must be at least 1")
    return args


def answer_queries(server):
    """Answers each line "stats" on standard input with a line of JSON on standard output."""
    for line in sys.stdin:
        if line.strip() == "stats":
            print(json.dumps(server.snapshot()), flush=True)


def main():
    args = parse_args()
    server = Server(args)
    stop = threading.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, lambda signum, frame: stop.set())
    server.start()
    print(f"port {server.server_address[1]}", flush=True)
    threading.Thread(target=answer_queries, args=(server,), daemon=True).start()
    stop.wait(args.lifetime)
    server.shutdown()
    with server.lock:
        stats = dict(server.stats)
    if args.stats:
        args.stats.write_text(json.dumps(stats) + "\n")
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
