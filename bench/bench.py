#!/usr/bin/env python3
"""Times Torvane's engine against aria2c, axel and curl on a local nginx and misbehaving links.

Serves one generated file from 127.0.0.1, once with a per-connection rate cap and once
uncapped, downloads it with every tool for each case, round after round with the tools
alternating, checks each result's SHA-256 and prints a Markdown table of the medians. A
file past 4 GiB (sparse on the server's side) is timed too, uncapped at ten connections,
against aria2c. nginx's log tells how many connections each download's requests took.

The https case serves the same nginx over TLS 1.3 with a certificate of an authority made
for the run, which only the run's tools trust: capped at --size, uncapped at --tls-size, at
1, 4 and 10 connections, to Torvane directly and as the default build goes (through its own
tinyproxy, --proxy-host), aria2c and curl (axel refuses the certificate); it counts the TLS
handshakes and those that resumed a session. The tinyproxy case times a tinyproxy of the bench's own alone, with curl
(one connection) and aria2c (ten), so its ceiling on this machine is known.

The link cases serve files of --link-sizes (32 MiB and 256 MiB, so a fixed cost and a rate
are told apart) from bench/linkserver.py, started afresh for every run so each run meets the
same schedule, to Torvane, aria2c and axel at 4 and 10 connections:
  uneven  per-connection rates from a fixed list: most fast, one or two in ten at a crawl
  flaky   every third GET from the second on is cut with a TCP reset halfway through
  silent  the second GET goes quiet halfway through, its connection left open
  limit   at most 3 GETs served at once, 503 with Retry-After: 1 beyond them

The resume case stops a download half way and continues it. For each tool at the link
cases' connection counts (curl at one connection), a fresh bench/linkserver.py serves the
link file at --resume-rate per connection; once it has sent half the file the tool gets
SIGINT, as from Ctrl-C (and SIGKILL if it still runs 5 s later), and the same command runs
again in the same folder against the same server (aria2c with -c, curl with -C -; Torvane
and axel continue by themselves). The second run is timed and checked, and the server's
count of the bytes it sent tells the two runs apart. It takes over a minute a round at the
default sizes (curl's one connection half a minute of it), so it is not among the default
cases.

--cases picks the cases (e.g. --cases uneven,flaky runs only those two, --cases resume
only the resume case).

Progress goes to standard error, the tables to standard output. Exits 1 when any run
failed or returned a wrong file; such runs are listed, never counted in the medians.
"""

import argparse
import contextlib
import ctypes
import datetime
import hashlib
import http.client
import json
import os
import platform
import random
import re
import select
import shutil
import signal
import socket
import statistics
import string
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

MIB = 1024 * 1024
LARGE_NAME = "large.bin"
MAX_SIZE = 2**63 - 1
NGINX_CONF = Path(__file__).with_name("nginx.conf.in")
LINK_SERVER = Path(__file__).with_name("linkserver.py")
GNU_TIME = "/usr/bin/time"
NGINX = "/usr/sbin/nginx"
PROXY_VARIABLES = ("http_proxy", "https_proxy", "all_proxy", "no_proxy", "ftp_proxy")


NGINX_CASES = ("capped", "uncapped", "large", "https", "tinyproxy")
TINYPROXY = "/usr/bin/tinyproxy"
LINK_CASES = ("uneven", "flaky", "silent", "limit")
RESUME_CASE = "resume"
DEFAULT_RATES = "4M,4M,4M,512K,4M,4M,4M,4M,4M,512K"
# What the link server does with the GETs of the flaky and silent cases: which it cuts,
# counted from 1 (--first, --every, --times), and after what share of their span.
FLAKY_SCHEDULE = ["--first", "2", "--every", "3", "--times", "4", "--share", "0.5"]
SILENT_SCHEDULE = ["--first", "2", "--every", "1", "--times", "1", "--share", "0.5"]
# The limit case's GETs served at once.
LINK_LIMIT = 3
# Seconds a tool stopped with SIGINT has to end before it is killed.
STOP_GRACE = 5


@dataclass(frozen=True)
class Case:
    server: str  # "capped", "uncapped", RESUME_CASE or one of LINK_CASES
    connections: int
    large: bool = False  # the file past 4 GiB
    tls: bool = False  # nginx over TLS 1.3
    size: int = 0  # the file's size (the large file's aside)

    @property
    def link(self):
        """Served by bench/linkserver.py."""
        return self.server in LINK_CASES or self.server == RESUME_CASE


@dataclass(frozen=True)
class Tool:
    name: str
    single_connection: bool = False
    through_proxy: bool = False  # the default build, through the program's own tinyproxy


PROXIED = Tool("Torvane (tinyproxy)", through_proxy=True)
TOOLS = (Tool("Torvane"), PROXIED, Tool("aria2c"), Tool("axel"),
         Tool("curl", single_connection=True))


@dataclass
class Result:
    wall: float
    cpu: float
    rss_mib: float
    served: int = 0  # bytes the link server sent (resume: for the second run), 0 for nginx
    stopped_at: int = 0  # resume: bytes the link server sent before the tool stopped
    killed: bool = False  # resume: the tool did not end on SIGINT
    connections: int = 0  # nginx: the connections that carried the download's requests
    resumed: int = 0  # nginx over TLS: of them, those whose handshake resumed a session


@dataclass
class Runs:
    results: list = field(default_factory=list)
    failures: list = field(default_factory=list)


def parse_size(text):
    """Bytes from '256M', '32M', '1G', '512K' or a plain number of bytes."""
    match = re.fullmatch(r"(\d+)([KMG]?)i?B?", text.strip(), re.IGNORECASE)
    if not match:
        raise argparse.ArgumentTypeError(f"not a size: {text}")
    factor = {"": 1, "K": 1024, "M": MIB, "G": 1024 * MIB}[match.group(2).upper()]
    return int(match.group(1)) * factor


def parse_rates(text):
    """Bytes per second for each of a comma-separated list of sizes."""
    return [parse_size(part) for part in text.split(",")]


def parse_names(parser, option, text, known):
    names = [name.strip() for name in text.split(",") if name.strip()]
    unknown = set(names) - set(known)
    if unknown or not names:
        parser.error(f"{option}: unknown or none: {', '.join(sorted(unknown))} "
                     f"(known: {', '.join(known)})")
    return names


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", type=Path, help="the torvane-bench-host executable")
    parser.add_argument("--proxy-host", type=Path,
                        help="the torvane-bench-host-proxy executable, the default build "
                             "through the program's own tinyproxy (timed in the https case)")
    parser.add_argument("--size", type=parse_size, default=256 * MIB,
                        help="test file size, e.g. 256M (default) or 32M")
    parser.add_argument("--rounds", type=int, default=3, help="rounds of every run (default 3)")
    parser.add_argument("--cap", type=parse_size, default=8 * MIB,
                        help="per-connection rate of the capped server per second (default 8M)")
    parser.add_argument("--large-size", type=parse_size, default=4608 * MIB + 4099,
                        help="size of the large file timed against aria2c, 0 for none "
                             "(default 4.5 GiB and 4099 bytes)")
    parser.add_argument("--tools", default=",".join(t.name for t in TOOLS),
                        help="comma-separated tools to time (default: all of them; curl "
                             "only in the nginx cases and the resume case, since it uses "
                             "one connection)")
    parser.add_argument("--cases", default=",".join(NGINX_CASES + LINK_CASES),
                        help="comma-separated cases to run, of "
                             + ", ".join(NGINX_CASES + LINK_CASES + (RESUME_CASE,))
                             + f" (default: all of them but {RESUME_CASE})")
    parser.add_argument("--tls-size", type=parse_size, default=1024 * MIB,
                        help="https: file size of the uncapped rows (default 1G; the capped "
                             "rows take --size)")
    parser.add_argument("--link-sizes", default="32M,256M",
                        help="comma-separated file sizes of the link cases (default 32M,256M: "
                             "a fixed cost and a rate told apart); the resume case takes the "
                             "first")
    parser.add_argument("--link-connections", default="4,10",
                        help="comma-separated connection counts of the link cases (default 4,10)")
    parser.add_argument("--rates", type=parse_rates, default=parse_rates(DEFAULT_RATES),
                        help="uneven: per-connection rates per second, given in turn to the "
                             "connections in the order of their first GET, cycling (default "
                             f"{DEFAULT_RATES})")
    parser.add_argument("--link-rate", type=parse_size, default=2 * MIB,
                        help="flaky, silent, limit: every connection's rate per second "
                             "(default 2M)")
    parser.add_argument("--resume-rate", type=parse_size, default=MIB,
                        help="resume: every connection's rate per second (default 1M)")
    args = parser.parse_args()
    names = parse_names(parser, "--tools", args.tools, [t.name for t in TOOLS])
    args.tools = [t for t in TOOLS if t.name in names]
    args.cases = parse_names(parser, "--cases", args.cases,
                             NGINX_CASES + LINK_CASES + (RESUME_CASE,))
    try:
        args.link_connections = sorted({int(n) for n in args.link_connections.split(",")})
    except ValueError:
        parser.error("--link-connections must be whole numbers")
    if not all(1 <= n <= 10 for n in args.link_connections):
        parser.error("--link-connections must be from 1 to 10")
    try:
        args.link_sizes = [parse_size(text) for text in args.link_sizes.split(",")]
    except argparse.ArgumentTypeError as error:
        parser.error(f"--link-sizes: {error}")
    if not all(1 <= size <= MAX_SIZE for size in args.link_sizes + [args.tls_size]):
        parser.error(f"--link-sizes and --tls-size must be from 1 byte to {MAX_SIZE} bytes")
    args.link_size = args.link_sizes[0]
    if min(args.rates) < 1 or args.link_rate < 1 or args.resume_rate < 1:
        parser.error("--rates, --link-rate and --resume-rate must be positive")
    if not 1 <= args.size <= MAX_SIZE:
        parser.error(f"--size must be from 1 byte to {MAX_SIZE} bytes")
    if not 0 <= args.large_size <= MAX_SIZE:
        parser.error(f"--large-size must be from 0 to {MAX_SIZE} bytes")
    if args.rounds < 1:
        parser.error("--rounds must be at least 1")
    if args.cap < 1:
        parser.error("--cap must be positive")
    if any(t.name == "Torvane" for t in args.tools):
        if args.host is None or not os.access(args.host, os.X_OK):
            parser.error("--host must name the torvane-bench-host executable")
        args.host = args.host.resolve()
    if PROXIED in args.tools and "https" in args.cases:
        if args.proxy_host is None or not os.access(args.proxy_host, os.X_OK):
            parser.error("--proxy-host must name the torvane-bench-host-proxy executable")
        args.proxy_host = args.proxy_host.resolve()
    return args


def log(message):
    print(message, file=sys.stderr, flush=True)


def die_with_parent(sig):
    """A pre-exec hook: the child gets sig when the bench dies, even by SIGKILL."""
    libc = ctypes.CDLL(None, use_errno=True)
    pr_set_pdeathsig = 1

    def hook():
        libc.prctl(pr_set_pdeathsig, sig)

    return hook


def child_environment(home):
    """The environment for the peers: no proxy settings, no user configuration files."""
    env = {k: v for k, v in os.environ.items() if k.lower() not in PROXY_VARIABLES}
    env["HOME"] = str(home)
    return env


def generate_file(path, size):
    """Writes size seeded pseudo-random bytes (the same file for the same size) and
    returns their SHA-256."""
    rng = random.Random(size)
    digest = hashlib.sha256()
    with open(path, "wb") as out:
        left = size
        while left:
            chunk = rng.randbytes(min(left, 4 * MIB))
            digest.update(chunk)
            out.write(chunk)
            left -= len(chunk)
    return digest.hexdigest()


def sparse_file(path, size):
    """Makes a file of size zero bytes that takes no room, and returns their SHA-256."""
    with open(path, "wb") as out:
        out.truncate(size)
    digest = hashlib.sha256()
    zeros = bytes(16 * MIB)
    left = size
    while left:
        digest.update(zeros[:min(left, len(zeros))])
        left -= min(left, len(zeros))
    return digest.hexdigest()


def file_sha256(path):
    with open(path, "rb") as f:
        return hashlib.file_digest(f, "sha256").hexdigest()


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@dataclass(frozen=True)
class Authority:
    bundle: Path  # the authority's certificate, which the tools are told to trust
    certificate: Path  # the server's, for 127.0.0.1, signed by it
    key: Path


def make_authority(folder):
    """A certificate authority of this run's own and a server certificate it signs for
    127.0.0.1 (and localhost), made with the openssl command: trusted by the tools of this run
    alone, never by the system."""
    folder.mkdir()
    bundle, ca_key = folder / "ca.pem", folder / "ca.key"
    certificate, key, request = folder / "server.pem", folder / "server.key", folder / "server.csr"
    extensions = folder / "server.ext"
    extensions.write_text("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                          "basicConstraints=CA:FALSE\n")
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    for argv in (
            ["openssl", "req", "-x509", *ec, "-keyout", ca_key, "-out", bundle, "-days", "2",
             "-subj", "/CN=Torvane bench authority"],
            ["openssl", "req", *ec, "-keyout", key, "-out", request, "-subj", "/CN=127.0.0.1"],
            ["openssl", "x509", "-req", "-in", request, "-CA", bundle, "-CAkey", ca_key,
             "-CAcreateserial", "-out", certificate, "-days", "2", "-extfile", extensions]):
        result = subprocess.run([str(a) for a in argv], capture_output=True, text=True)
        if result.returncode != 0:
            raise RuntimeError(f"openssl failed: {result.stderr.strip()}")
    return Authority(bundle, certificate, key)


class Nginx:
    """nginx serving one folder on four loopback ports, capped and uncapped, plain and over
    TLS with the run's own certificate; stopped on exit from the with block."""

    def __init__(self, prefix, root, cap, env, authority):
        self.prefix = prefix
        self.ports = {(server, tls): free_port()
                      for server in ("capped", "uncapped") for tls in (False, True)}
        prefix.mkdir()
        conf = string.Template(NGINX_CONF.read_text()).substitute(
            prefix=prefix, root=root, cap=cap,
            certificate=authority.certificate, key=authority.key,
            capped_port=self.ports[("capped", False)],
            uncapped_port=self.ports[("uncapped", False)],
            capped_tls_port=self.ports[("capped", True)],
            uncapped_tls_port=self.ports[("uncapped", True)])
        (prefix / "nginx.conf").write_text(conf)
        self.log = prefix / "nginx.out"
        self.process = None
        self.env = env

    def __enter__(self):
        with open(self.log, "wb") as out:
            self.process = subprocess.Popen(
                [NGINX, "-p", str(self.prefix), "-c", str(self.prefix / "nginx.conf"),
                 "-e", str(self.prefix / "error.log")],
                stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                env=self.env, preexec_fn=die_with_parent(signal.SIGTERM))
        try:
            self.wait_until_listening()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def url(self, case, name):
        scheme = "https" if case.tls else "http"
        return f"{scheme}://127.0.0.1:{self.ports[(case.server, case.tls)]}/{name}"

    def log_end(self):
        """Where the access log ends now, for connections_since."""
        path = self.prefix / "access.log"
        return path.stat().st_size if path.exists() else 0

    def connections_since(self, start, case):
        """The connections that carried the requests to the case's port logged since start,
        and of them those whose TLS handshake resumed a session. A request is logged once
        it ends, so the log is read once the connections just closed have been seen."""
        time.sleep(0.3)
        port = str(self.ports[(case.server, case.tls)])
        with open(self.prefix / "access.log", "rb") as log_file:
            log_file.seek(start)
            lines = log_file.read().decode(errors="replace").splitlines()
        connections = {}
        for line in lines:
            fields = line.split()
            if len(fields) >= 3 and fields[0] == port:
                connections[fields[1]] = fields[2] == "r"
        return len(connections), sum(connections.values())

    def wait_until_listening(self):
        deadline = time.monotonic() + 10
        for port in self.ports.values():
            while True:
                if self.process.poll() is not None:
                    raise RuntimeError("nginx ended at start:\n" + self.logs())
                try:
                    socket.create_connection(("127.0.0.1", port), timeout=1).close()
                    break
                except OSError:
                    if time.monotonic() > deadline:
                        raise RuntimeError("nginx does not listen:\n" + self.logs())
                    time.sleep(0.05)

    def logs(self):
        texts = []
        for name in ("nginx.out", "error.log"):
            path = self.prefix / name
            if path.exists():
                texts.append(path.read_text(errors="replace"))
        return "".join(texts)

    def stop(self):
        if self.process is not None:
            stop_process(self.process)


class LinkServer:
    """bench/linkserver.py in one mode for one run, on a free port of 127.0.0.1; stopped on
    exit from the with block, after which stats holds what it did. The resume case's server
    is a steady one."""

    def __init__(self, case, args, path, work, lifetime):
        self.stats_path = work / "link-stats.json"
        self.stats_path.unlink(missing_ok=True)
        self.log = work / "link-server.out"
        mode, rate = ("steady", args.resume_rate) if case.server == RESUME_CASE \
            else (case.server, args.link_rate)
        argv = [sys.executable, str(LINK_SERVER), "--file", str(path), "--mode", mode,
                "--stats", str(self.stats_path), "--lifetime", f"{lifetime:.0f}",
                "--rates", ",".join(str(r) for r in args.rates), "--rate", str(rate),
                "--limit", str(LINK_LIMIT), "--silent-hold", f"{lifetime:.0f}"]
        if case.server == "flaky":
            argv += FLAKY_SCHEDULE
        elif case.server == "silent":
            argv += SILENT_SCHEDULE
        self.argv = argv
        self.env = child_environment(work)
        self.process = None
        self.port = None
        self.stats = {}

    def __enter__(self):
        with open(self.log, "wb") as err:
            self.process = subprocess.Popen(self.argv, stdin=subprocess.PIPE,
                                            stdout=subprocess.PIPE, stderr=err, env=self.env,
                                            preexec_fn=die_with_parent(signal.SIGTERM))
        try:
            readable, _, _ = select.select([self.process.stdout], [], [], 15)
            line = self.process.stdout.readline().decode() if readable else ""
            if not line.startswith("port "):
                raise RuntimeError("the link server did not start: "
                                   + self.log.read_text(errors="replace")[-500:])
            self.port = int(line.split()[1])
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def url(self, name):
        return f"http://127.0.0.1:{self.port}/{name}"

    def snapshot(self):
        """What the server has done so far, as it answers a "stats" line."""
        self.process.stdin.write(b"stats\n")
        self.process.stdin.flush()
        readable, _, _ = select.select([self.process.stdout], [], [], 10)
        line = self.process.stdout.readline() if readable else b""
        if not line:
            raise RuntimeError("the link server did not tell what it sent")
        return json.loads(line)

    def settled_bytes(self):
        """The bytes sent so far, once no answer is going out: an answer to a client that
        just ended stops at its next write."""
        deadline = time.monotonic() + 10
        while True:
            stats = self.snapshot()
            if not stats["in_flight"]:
                return stats["bytes_sent"]
            if time.monotonic() > deadline:
                raise RuntimeError("the link server still sends 10 s after the client ended")
            time.sleep(0.02)

    def stop(self):
        stop_process(self.process)
        self.process.stdin.close()
        self.process.stdout.close()
        if self.stats_path.exists():
            self.stats = json.loads(self.stats_path.read_text())


def stop_process(process):
    """Ends a child that still runs: asked first, killed after 10 s."""
    if process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def check_served_size(port, name, size):
    """Fails unless the server on port announces the file at its full size."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    try:
        conn.request("HEAD", "/" + name)
        response = conn.getresponse()
        length = response.getheader("Content-Length")
        if response.status != 200 or length != str(size):
            raise RuntimeError(f"port {port}: status {response.status}, Content-Length {length}")
    finally:
        conn.close()


def command(tool, connections, url, out_dir, host, name, bundle=None):
    """The tool's command line; bundle, for https, is the only authority it trusts."""
    out_path = str(out_dir / name)
    n = str(connections)
    if tool.name.startswith("Torvane"):
        trust = ["--ca-file", str(bundle)] if bundle else []
        return [str(host), *trust, url, str(out_dir), n]
    if tool.name == "aria2c":
        # aria2c keeps its default file allocation: on a file system with fallocate it
        # reserves the file at once, as Torvane does.
        trust = [f"--ca-certificate={bundle}"] if bundle else []
        return ["aria2c", "-x", n, "-s", n, "-k", "1M", "--no-conf=true", "--quiet=true",
                *trust, "--dir", str(out_dir), "--out", name, "--allow-overwrite=true",
                "--auto-file-renaming=false", url]
    if tool.name == "axel":
        return ["axel", "-q", "-n", n, "-o", out_path, url]
    trust = ["--cacert", str(bundle)] if bundle else []
    return ["curl", "-q", "--silent", "--show-error", "--fail", *trust, "--output", out_path,
            url]


def resume_command(tool, connections, url, out_dir, host, name):
    """command() with the option that makes the tool continue what a stopped run left in
    out_dir (aria2c's -c, curl's -C -; Torvane and axel need none). Both runs of the resume
    case use it: in an empty folder it starts afresh."""
    argv = command(tool, connections, url, out_dir, host, name)
    if tool.name == "aria2c":
        return argv[:-1] + ["--continue=true", url]
    if tool.name == "curl":
        return argv[:-1] + ["--continue-at", "-", url]
    return argv


class Timeout(Exception):
    pass


def timed_run(argv, env, work, limit):
    """Runs argv to its end; returns (exit status, wall s, CPU s, peak RSS MiB, error text).
    Kills it after limit seconds and raises Timeout.

    The peak RSS is taken by GNU time, which forks the tool from its own small image: a
    child forked from this Python process would carry Python's resident pages into its
    peak until it execs. The CPU time of the wait for GNU time includes its child's."""
    rss_path, stderr_path = work / "rss.txt", work / "tool.err"
    with open(stderr_path, "wb") as err:
        start = time.monotonic()
        process = subprocess.Popen([GNU_TIME, "-f", "%M", "-o", str(rss_path), "--", *argv],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=err, env=env, start_new_session=True,
                                   preexec_fn=die_with_parent(signal.SIGKILL))
    timed_out = False

    def kill_group():
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def on_alarm(signum, frame):
        nonlocal timed_out
        timed_out = True
        kill_group()

    previous = signal.signal(signal.SIGALRM, on_alarm)
    signal.setitimer(signal.ITIMER_REAL, limit)
    try:
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.monotonic() - start
    except BaseException:
        kill_group()
        os.waitpid(process.pid, 0)
        raise
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    process.returncode = os.waitstatus_to_exitcode(status)
    if timed_out:
        kill_group()
        raise Timeout(f"killed after {limit:.0f} s")
    # GNU time writes a line on a failed command before the figure.
    figures = rss_path.read_text().split()
    if not figures or not figures[-1].isdigit():
        raise RuntimeError(f"no peak RSS from GNU time (exit status {process.returncode})")
    rss_mib = int(figures[-1]) / 1024
    return process.returncode, wall, usage.ru_utime + usage.ru_stime, rss_mib, \
        error_tail(stderr_path)


def error_tail(stderr_path):
    """The last lines a tool wrote to standard error, on one line."""
    return " | ".join(stderr_path.read_text(errors="replace").strip().splitlines()[-3:])


def link_rates(case, args):
    """The rates of the connections a link case serves at once, the first ones to come."""
    if case.server == RESUME_CASE:
        return [args.resume_rate] * case.connections
    if case.server == "uneven":
        return [args.rates[i % len(args.rates)] for i in range(case.connections)]
    return [args.link_rate] * min(case.connections,
                                  LINK_LIMIT if case.server == "limit" else case.connections)


def ideal_seconds(case, tool, args):
    """The physical limit of a capped case: every connection at the cap all the time; of a
    link case: the connections served at once, each at its rate all the time."""
    if case.link:
        return case.size / sum(link_rates(case, args))
    if case.server != "capped":
        return None
    connections = 1 if tool.single_connection else case.connections
    return case.size / (connections * args.cap)


def run_limit(case, tool, args):
    """A bound far above any sane run, so a stuck tool cannot stall the bench."""
    if case.link:
        # The slowest connection fetching an equal share alone, and some tools' stall
        # limits (aria2c's 60 s) on top.
        share = case.size / case.connections
        return 120 + 4 * share / min(link_rates(case, args))
    ideal = ideal_seconds(case, tool, args)
    size = args.large_size if case.large else case.size
    return 60 + 4 * (ideal if ideal is not None else size / (16 * MIB))


@dataclass(frozen=True)
class Served:
    name: str
    size: int
    sha256: str


def served_key(case):
    if case.large:
        return "large"
    return ("link", case.size) if case.link else ("nginx", case.size)


def one_run(case, tool, args, nginx, work, env, served):
    """Runs one download of the case's file (served[served_key(case)]) into a fresh folder,
    from nginx or from a link server of its own; returns a Result or raises with the reason."""
    file = served[served_key(case)]
    if not case.link:
        start = nginx.log_end()
        result = download(case, tool, args, nginx.url(case, file.name), work, env, file)
        result.connections, result.resumed = nginx.connections_since(start, case)
        return result
    if case.server == RESUME_CASE:
        return resume(case, tool, args, work, env, file)
    # It outlives the run's limit a little, so it is never gone before the tool is.
    link = LinkServer(case, args, work / "www" / file.name, work,
                      run_limit(case, tool, args) + 30)
    with link:
        result = download(case, tool, args, link.url(file.name), work, env, file)
    result.served = link.stats.get("bytes_sent", 0)
    return result


def download(case, tool, args, url, work, env, file):
    """One timed download of file from url into a fresh folder, checked by SHA-256."""
    out_dir = fresh_folder(work)
    connections = 1 if tool.single_connection else case.connections
    host = args.proxy_host if tool.through_proxy else args.host
    bundle = args.authority.bundle if case.tls else None
    argv = command(tool, connections, url, out_dir, host, file.name, bundle)
    try:
        return checked_run(argv, env, work, run_limit(case, tool, args), out_dir, file)
    finally:
        shutil.rmtree(out_dir, ignore_errors=True)


def fresh_folder(work):
    out_dir = work / "out"
    shutil.rmtree(out_dir, ignore_errors=True)
    out_dir.mkdir()
    return out_dir


def checked_run(argv, env, work, limit, out_dir, file):
    """Times argv to its end; its Result, or raises unless it wrote file into out_dir."""
    status, wall, cpu, rss, error_text = timed_run(argv, env, work, limit)
    if status != 0:
        raise RuntimeError(f"exit status {status} after {wall:.2f} s: {error_text}")
    target = out_dir / file.name
    if not target.is_file():
        raise RuntimeError("no file written")
    actual = file_sha256(target)
    if actual != file.sha256:
        raise RuntimeError(f"wrong SHA-256 {actual} ({target.stat().st_size} bytes)")
    return Result(wall, cpu, rss)


def resume(case, tool, args, work, env, file):
    """A download stopped half way and run again in the same folder from the same server;
    the second run's Result, with the bytes the server sent for each run."""
    limit = run_limit(case, tool, args)
    # It outlives both runs' limits a little, so it is never gone before the tool is.
    link = LinkServer(case, args, work / "www" / file.name, work, 2 * (limit + STOP_GRACE) + 30)
    out_dir = fresh_folder(work)
    connections = 1 if tool.single_connection else case.connections
    try:
        with link:
            argv = resume_command(tool, connections, link.url(file.name), out_dir, args.host,
                                  file.name)
            stopped_at, killed = stop_half_way(argv, env, work, link, file.size, limit)
            result = checked_run(argv, env, work, limit, out_dir, file)
            result.served = link.settled_bytes() - stopped_at
    finally:
        shutil.rmtree(out_dir, ignore_errors=True)
    result.stopped_at, result.killed = stopped_at, killed
    return result


def stop_half_way(argv, env, work, link, size, limit):
    """Starts argv and, once the link server has sent half of size bytes, sends SIGINT to
    it as Ctrl-C does; kills it if it still runs STOP_GRACE s later. Returns the bytes the
    server sent to it and whether it was killed."""
    stderr_path = work / "stopped.err"
    with open(stderr_path, "wb") as err:
        process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=err, env=env, start_new_session=True,
                                   preexec_fn=die_with_parent(signal.SIGKILL))
    killed = False
    try:
        wait_for_half(process, link, size, limit, stderr_path)
        os.killpg(process.pid, signal.SIGINT)
        process.wait(timeout=STOP_GRACE)
    except subprocess.TimeoutExpired:
        killed = True
    finally:
        kill_unreaped(process)
    return link.settled_bytes(), killed


def wait_for_half(process, link, size, limit, stderr_path):
    """Returns once the link server has sent half of size bytes; raises if the process
    ended before, or after limit seconds."""
    deadline = time.monotonic() + limit
    while link.snapshot()["bytes_sent"] < size / 2:
        if process.poll() is not None:
            raise RuntimeError(f"ended before half the file was sent, exit status "
                               f"{process.returncode}: {error_tail(stderr_path)}")
        if time.monotonic() > deadline:
            raise Timeout(f"half the file not sent after {limit:.0f} s")
        time.sleep(0.01)


def kill_unreaped(process):
    """Kills the process group of a child that has not ended, and reaps the child."""
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGKILL)
    process.wait()


def cases_and_tools(args):
    """Every (case, tool) pair timed, of the cases asked for: curl uses one connection, so it
    runs only where the case's connections are 1 and on the plain uncapped server, in no link
    case and at one connection in the resume case; the large file is Torvane's and aria2c's
    alone; the default build through its tinyproxy runs in the https case alone."""
    selected = [t for t in args.tools if not t.through_proxy]
    cases = []
    if "capped" in args.cases:
        cases += [Case("capped", n, size=args.size) for n in (1, 4, 10)]
    if "uncapped" in args.cases:
        cases.append(Case("uncapped", 10, size=args.size))
    plan = []
    for case in cases:
        tools = [t for t in selected
                 if not t.single_connection or case.connections == 1 or case.server == "uncapped"]
        plan.append((case, tools))
    if "https" in args.cases:
        for server, size in (("capped", args.size), ("uncapped", args.tls_size)):
            for n in (1, 4, 10):
                # axel 2.17 takes an authority from SSL_CERT_FILE, but its own host name
                # check refuses a certificate for 127.0.0.1 or localhost alike.
                plan.append((Case(server, n, tls=True, size=size),
                             [t for t in args.tools if t.name != "axel"
                              and (not t.single_connection or n == 1)]))
    if "large" in args.cases and args.large_size > 0:
        plan.append((Case("uncapped", 10, large=True),
                     [t for t in selected if t.name in ("Torvane", "aria2c")]))
    for size in args.link_sizes:
        for server in LINK_CASES:
            if server in args.cases:
                for connections in args.link_connections:
                    plan.append((Case(server, connections, size=size),
                                 [t for t in selected if not t.single_connection]))
    if RESUME_CASE in args.cases:
        for connections in sorted(set(args.link_connections) | {1}):
            plan.append((Case(RESUME_CASE, connections, size=args.link_size),
                         [t for t in selected if (connections == 1 if t.single_connection
                                                  else connections in args.link_connections)]))
    return [(case, tools) for case, tools in plan if tools]


def run_all(args, nginx, work, env, served):
    plan = cases_and_tools(args)
    runs = {(case, tool): Runs() for case, tools in plan for tool in tools}
    total = len(runs) * args.rounds
    done = 0
    for round_index in range(args.rounds):
        for case, tools in plan:
            # Rotate the order every round so no tool always runs first or last.
            shift = round_index % len(tools)
            for tool in tools[shift:] + tools[:shift]:
                done += 1
                label = (f"[{done}/{total}] round {round_index + 1} "
                         f"{'https ' if case.tls else ''}{case.server} "
                         f"{'large ' if case.large else ''}{size_text(case.size)} "
                         f"N={case.connections} {tool.name}")
                try:
                    result = one_run(case, tool, args, nginx, work, env, served)
                    runs[(case, tool)].results.append(result)
                    log(f"{label}: {result.wall:.2f} s, CPU {result.cpu:.2f} s, "
                        f"{result.rss_mib:.0f} MiB{resume_note(case, result, args)}"
                        f"{connections_note(case, result)}")
                except (RuntimeError, Timeout, OSError) as error:
                    runs[(case, tool)].failures.append(f"round {round_index + 1}: {error}")
                    log(f"{label}: FAILED: {error}")
    return plan, runs


def connections_note(case, result):
    if case.link:
        return ""
    return f", {result.connections} connections ({result.resumed} resumed)"


def resume_note(case, result, args):
    if case.server != RESUME_CASE:
        return ""
    return (f", {result.stopped_at} bytes before the stop{' (killed)' if result.killed else ''}"
            f", {result.served} after ({result.served / args.link_size:.2f} of the file)")


def median_of(results, attribute):
    return statistics.median(getattr(r, attribute) for r in results)


def best_other_cell(runs, case, tool, plan_tools):
    """Torvane's median wall time over the best median of the other tools in the case."""
    if tool.name != "Torvane":
        return "—"
    others = [median_of(runs[(case, t)].results, "wall") for t in plan_tools
              if t.name != "Torvane" and runs[(case, t)].results]
    ours = runs[(case, tool)].results
    if not ours:
        return "failed"
    if not others:
        return "n/a"
    return f"{median_of(ours, 'wall') / min(others):.2f}"


def wall_cell(entry):
    if entry.results:
        walls = [r.wall for r in entry.results]
        wall = f"{statistics.median(walls):.2f} ({min(walls):.2f}–{max(walls):.2f})"
    else:
        wall = "no valid run"
    if entry.failures:
        wall += f", {len(entry.failures)} failed"
    return wall


def link_case_text(case, args):
    if case.server == "uneven":
        rates = link_rates(case, args)
        slow = min(rates)
        fast = max(rates)
        return (f"uneven: {sum(r == slow for r in rates)} of {len(rates)} at "
                f"{rate_text(slow)}, the others {rate_text(fast)}" if slow != fast
                else f"uneven: all at {rate_text(fast)}")
    if case.server == "flaky":
        return f"flaky: resets, {rate_text(args.link_rate)} each"
    if case.server == "silent":
        return f"silent: one goes quiet, {rate_text(args.link_rate)} each"
    return f"limit: {LINK_LIMIT} served at once, {rate_text(args.link_rate)} each"


def short_rate(rate):
    for factor, suffix in ((MIB, "M"), (1024, "K")):
        if rate % factor == 0:
            return f"{rate // factor}{suffix}"
    return str(rate)


def rate_text(rate):
    return f"{rate / MIB:g} MiB/s" if rate >= MIB else f"{rate / 1024:g} KiB/s"


def link_table(plan, runs, args):
    lines = [
        "| case | size | tool | connections | median wall s (min–max) | CPU s | peak RSS MiB "
        "| Torvane / best other (wall) | served / size | physical limit s |",
        "|---|---:|---|---:|---|---:|---:|---:|---:|---:|",
    ]
    for case, tools in plan:
        if case.server not in LINK_CASES:
            continue
        for tool in tools:
            entry = runs[(case, tool)]
            if entry.results:
                cpu = f"{median_of(entry.results, 'cpu'):.2f}"
                rss = f"{median_of(entry.results, 'rss_mib'):.0f}"
                served = f"{median_of(entry.results, 'served') / case.size:.2f}"
            else:
                cpu, rss, served = "—", "—", "—"
            lines.append(f"| {link_case_text(case, args)} | {size_text(case.size)} "
                         f"| {tool.name} | {case.connections} "
                         f"| {wall_cell(entry)} | {cpu} | {rss} "
                         f"| {best_other_cell(runs, case, tool, tools)} | {served} "
                         f"| {ideal_seconds(case, tool, args):.2f} |")
    return "\n".join(lines)


def resume_table(plan, runs, args):
    lines = [
        "| tool | connections | missing at the stop | second run: asked / size "
        "| second run: median wall s (min–max) | Torvane/aria2c asked / wall "
        "| physical limit s |",
        "|---|---:|---:|---:|---|---:|---:|",
    ]
    for case, tools in plan:
        if case.server != RESUME_CASE:
            continue
        for tool in tools:
            entry = runs[(case, tool)]
            missing, asked, limit = resume_cells(entry.results, case, args)
            lines.append(f"| {tool.name} | {case.connections} | {missing} | {asked} "
                         f"| {wall_cell(entry)} | {resume_ratio_cell(runs, case, tool, tools)} "
                         f"| {limit} |")
    return "\n".join(lines)


def resume_cells(results, case, args):
    """The share missing at the stop (and how many runs were killed there), the share the
    second run asked for and its physical limit, from the medians of results."""
    if not results:
        return "—", "—", "—"
    missing_bytes = args.link_size - median_of(results, "stopped_at")
    missing = f"{missing_bytes / args.link_size:.2f}"
    killed = sum(r.killed for r in results)
    if killed:
        missing += f", {killed} killed"
    asked = f"{median_of(results, 'served') / args.link_size:.2f}"
    return missing, asked, f"{missing_bytes / (case.connections * args.resume_rate):.2f}"


def resume_ratio_cell(runs, case, tool, plan_tools):
    """Torvane's median bytes asked and wall time of the second run over aria2c's."""
    if tool.name != "Torvane":
        return "—"
    aria2c = next((t for t in plan_tools if t.name == "aria2c"), None)
    ours = runs[(case, tool)].results
    theirs = runs[(case, aria2c)].results if aria2c is not None else []
    if not ours or not theirs:
        return "n/a"
    asked = median_of(ours, "served") / median_of(theirs, "served")
    wall = median_of(ours, "wall") / median_of(theirs, "wall")
    return f"{asked:.2f} / {wall:.2f}"


def ratio_cell(runs, case, tool, plan_tools):
    if not tool.name.startswith("Torvane"):
        return "—"
    aria2c = next((t for t in plan_tools if t.name == "aria2c"), None)
    if aria2c is None:
        return "n/a"
    ours, theirs = runs[(case, tool)].results, runs[(case, aria2c)].results
    if not ours or not theirs:
        return "n/a"
    wall = median_of(ours, "wall") / median_of(theirs, "wall")
    cpu = median_of(ours, "cpu") / median_of(theirs, "cpu")
    return f"{wall:.2f} / {cpu:.2f}"


def table(plan, runs, args, tls):
    """The nginx rows, plain or over TLS."""
    lines = [
        "| tool | connections | server | median wall s (min–max) | CPU s | peak RSS MiB "
        "| Torvane/aria2c wall / CPU | physical limit s | connections (TLS resumed) |",
        "|---|---:|---|---|---:|---:|---:|---:|---:|",
    ]
    for case, tools in plan:
        if case.link or case.tls != tls:
            continue
        for tool in tools:
            entry = runs[(case, tool)]
            connections = 1 if tool.single_connection else case.connections
            ideal = ideal_seconds(case, tool, args)
            size = size_text(args.large_size if case.large else case.size)
            server = case.server + (f", {size}" if case.large or tls else "")
            limit = f"{ideal:.2f}" if ideal is not None else "—"
            if entry.results:
                cpu = f"{median_of(entry.results, 'cpu'):.2f}"
                rss = f"{median_of(entry.results, 'rss_mib'):.0f}"
                opened = f"{median_of(entry.results, 'connections'):g}"
                if tls:
                    opened += f" ({median_of(entry.results, 'resumed'):g})"
            else:
                cpu, rss, opened = "—", "—", "—"
            lines.append(f"| {tool.name} | {connections} | {server} | {wall_cell(entry)} "
                         f"| {cpu} | {rss} "
                         f"| {ratio_cell(runs, case, tool, tools)} | {limit} | {opened} |")
    return "\n".join(lines)


def tool_versions(tools, plan):
    commands = {"aria2c": ["aria2c", "--version"], "axel": ["axel", "--version"],
                "curl": ["curl", "--version"]}
    used = {t.name for _, case_tools in plan for t in case_tools}
    argvs = [commands[t.name] for t in tools if t.name in commands and t.name in used]
    if any(not case.link for case, _ in plan):
        argvs.append([NGINX, "-v"])
    versions = []
    for argv in argvs:
        out = subprocess.run(argv, capture_output=True, text=True)
        versions.append((out.stdout or out.stderr).splitlines()[0].split(" (")[0].strip())
    if any(case.link for case, _ in plan):
        versions.append(f"the link server on Python {platform.python_version()}")
    return versions


def size_text(size):
    if size % MIB == 0:
        return f"{size / MIB:g} MiB"
    return f"{size / (1024 * MIB):.1f} GiB ({size} bytes)" if size >= 1024 * MIB else f"{size} bytes"


def report(plan, runs, args, served, ceiling=None):
    now = datetime.datetime.now(datetime.timezone.utc)
    machine = f"{platform.system()} {platform.release()}, {os.cpu_count()} CPUs"
    if any(not case.link and not case.tls for case, _ in plan):
        print(f"Benchmark of {now:%Y-%m-%d %H:%M} UTC, {machine}: "
              f"{size_text(args.size)} file (SHA-256 {served[('nginx', args.size)].sha256}), "
              f"{args.rounds} round(s), capped server {args.cap / MIB:g} MiB/s per connection.")
        print()
        print(table(plan, runs, args, tls=False))
        print()
        print("Medians over the valid runs. CPU is user+system of the tool's process, peak RSS "
              "its maximum resident set; the ratio is Torvane's median over aria2c's in the same "
              "case; the physical limit is size / (connections × cap); connections are those "
              "nginx logged requests on.")
        print()
    if any(case.tls for case, _ in plan):
        print(f"HTTPS of {now:%Y-%m-%d %H:%M} UTC, {machine}: the same nginx over TLS 1.3 "
              f"(HTTP/1.1, an ECDSA P-256 certificate of an authority made for the run and "
              f"trusted by the tools of the run alone), {args.rounds} round(s); capped "
              f"{size_text(args.size)}, uncapped {size_text(args.tls_size)} (SHA-256 "
              f"{served[('nginx', args.tls_size)].sha256}). Torvane (tinyproxy) is the default "
              f"build, through the program's own tinyproxy on 127.0.0.1:8888, kept up for the "
              f"whole run as an open window keeps it.")
        print()
        print(table(plan, runs, args, tls=True))
        print()
        print("As above; the ratio of both Torvane rows is over aria2c's direct run; "
              "connections are the TLS connections nginx logged requests on, each one "
              "handshake, and in brackets those whose handshake resumed an earlier session.")
        print()
    if ceiling is not None:
        print(ceiling_text(ceiling, args))
        print()
    if any(case.server in LINK_CASES for case, _ in plan):
        digests = ", ".join(f"{size_text(size)} {served[('link', size)].sha256}"
                            for size in args.link_sizes)
        print(f"Link cases of {now:%Y-%m-%d %H:%M} UTC, {machine}: "
              f"files of {digests} (SHA-256), "
              f"{args.rounds} round(s), each run against a fresh bench/linkserver.py. Uneven: "
              f"the connections get the rates {','.join(short_rate(r) for r in args.rates)} "
              f"per second in the order of their first GET, cycling. "
              f"Flaky: GETs {schedule_text(FLAKY_SCHEDULE)} reset. "
              f"Silent: GET {schedule_text(SILENT_SCHEDULE)} quiet. "
              f"Limit: 503 with Retry-After: 1 beyond {LINK_LIMIT} GETs at once.")
        print()
        print(link_table(plan, runs, args))
        print()
        print("Medians over the valid runs. The ratio is Torvane's median wall time over the "
              "best median of the other tools in the same case (the goal is 1.00 or less); "
              "served / size is the bytes the server sent over the file's size (median); the "
              "physical limit is size / the sum of the rates of the connections served at once.")
        print()
    if any(case.server == RESUME_CASE for case, _ in plan):
        print(f"Resume case of {now:%Y-%m-%d %H:%M} UTC, {machine}: "
              f"{size_text(args.link_size)} file "
              f"(SHA-256 {served[('link', args.link_size)].sha256}), "
              f"{args.rounds} round(s), each pair of runs against a fresh bench/linkserver.py "
              f"at {rate_text(args.resume_rate)} per connection: the tool is stopped with "
              f"SIGINT once the server has sent half the file, then the same command "
              f"(aria2c with -c, curl with -C -) runs again in the same folder and is timed.")
        print()
        print(resume_table(plan, runs, args))
        print()
        print("Medians over the valid runs. Missing at the stop is 1 − the bytes the server "
              "sent before the stop / size (the tool may have kept fewer of them); asked is the "
              "bytes the server sent for the second run / size (1.00 is starting over); "
              "the ratios are Torvane's medians over aria2c's in the same case; the physical "
              "limit is the missing bytes / (connections × rate).")
        print()
    print("Tools: " + "; ".join(tool_versions(args.tools, plan)) + ".")
    failures = [(case, tool, f) for (case, tool), entry in runs.items() for f in entry.failures]
    if failures:
        print()
        print("Failed runs (not counted above):")
        for case, tool, failure in failures:
            print(f"- {tool.name}, {case.server} N={case.connections}, {failure}")
    return not failures


def schedule_text(schedule):
    """'2, 5, 8 and 11, after 50% of their span' from the link server's arguments."""
    values = dict(zip(schedule[::2], schedule[1::2]))
    first, every, times = int(values["--first"]), int(values["--every"]), int(values["--times"])
    numbers = [str(first + every * i) for i in range(times)]
    listed = numbers[0] if len(numbers) == 1 else ", ".join(numbers[:-1]) + " and " + numbers[-1]
    its = "its" if times == 1 else "their"
    return f"{listed}, after {float(values['--share']):.0%} of {its} span,"


def proxy_ceiling(args, nginx, work, env, served):
    """What tinyproxy alone carries on this machine: the uncapped https file (args.tls_size)
    fetched through a tinyproxy of the bench's own on a free port, by curl over one
    connection and by aria2c over ten, args.rounds times each. Returns {connections:
    (median wall s, failures)}."""
    file = served[("nginx", args.tls_size)]
    folder = work / "tinyproxy"
    folder.mkdir()
    port = free_port()
    (folder / "tinyproxy.conf").write_text(
        f"Port {port}\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 600\nMaxClients 100\n"
        f"LogLevel Warning\nLogFile \"{folder / 'tinyproxy.log'}\"\n")
    proxy = subprocess.Popen([TINYPROXY, "-d", "-c", str(folder / "tinyproxy.conf")],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, env=env,
                             preexec_fn=die_with_parent(signal.SIGTERM))
    case = Case("uncapped", 10, tls=True, size=args.tls_size)
    url = nginx.url(case, file.name)
    through = f"http://127.0.0.1:{port}"
    bundle = args.authority.bundle
    walls = {1: [], 10: []}
    try:
        wait_for_port(port, proxy)
        for round_index in range(args.rounds):
            for n in walls:
                out_dir = fresh_folder(work)
                if n == 1:
                    argv = ["curl", "-q", "--silent", "--show-error", "--fail", "--proxy",
                            through, "--cacert", str(bundle), "--output",
                            str(out_dir / file.name), url]
                else:
                    argv = command(Tool("aria2c"), n, url, out_dir, None, file.name, bundle)
                    argv[-1:-1] = [f"--all-proxy={through}"]
                try:
                    result = checked_run(argv, env, work, 600, out_dir, file)
                    walls[n].append(result.wall)
                    log(f"round {round_index + 1} tinyproxy alone, {n} connection(s): "
                        f"{result.wall:.2f} s, {file.size / result.wall / 1e6:.0f} MB/s")
                except (RuntimeError, Timeout, OSError) as error:
                    log(f"round {round_index + 1} tinyproxy alone, {n}: FAILED: {error}")
                finally:
                    shutil.rmtree(out_dir, ignore_errors=True)
    finally:
        stop_process(proxy)
    return walls


def wait_for_port(port, process):
    deadline = time.monotonic() + 10
    while True:
        if process.poll() is not None:
            raise RuntimeError(f"the process meant to listen on {port} ended")
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            if time.monotonic() > deadline:
                raise RuntimeError(f"nothing listens on {port}")
            time.sleep(0.05)


def ceiling_text(ceiling, args):
    """One line on tinyproxy's own ceiling, from proxy_ceiling's walls."""
    parts = []
    for n, walls in ceiling.items():
        if walls:
            wall = statistics.median(walls)
            parts.append(f"{args.tls_size / wall / 1e6:.0f} MB/s through {n} connection"
                         f"{'s' if n > 1 else ''} ({'aria2c' if n > 1 else 'curl'}, median "
                         f"{wall:.2f} s over {len(walls)} run(s))")
        else:
            parts.append(f"no valid run through {n}")
    version = subprocess.run([TINYPROXY, "-v"], capture_output=True, text=True).stdout.strip()
    return (f"tinyproxy alone ({version}, a proxy of the bench's own on a free port, the "
            f"uncapped https file of {size_text(args.tls_size)} through its CONNECT): "
            + "; ".join(parts) + ".")


def serve_file(root, key, size):
    """Writes the file a served key names into root, readable by nginx's workers."""
    if key == "large":
        served = Served(LARGE_NAME, size, sparse_file(root / LARGE_NAME, size))
    else:
        name = f"{key[0]}-{size}.bin"
        log(f"Generating {size} bytes ({name})…")
        served = Served(name, size, generate_file(root / name, size))
    (root / served.name).chmod(0o644)
    return served


@contextlib.contextmanager
def proxy_kept_up(args, plan, env):
    """The default build's own tinyproxy kept up while the runs go through it, as an open
    window keeps it: a holder of the proxy host waits on its standard input."""
    if not any(PROXIED in tools for _, tools in plan):
        yield
        return
    holder = subprocess.Popen([str(args.proxy_host), "--hold"], stdin=subprocess.PIPE,
                              stdout=subprocess.DEVNULL, env=env,
                              preexec_fn=die_with_parent(signal.SIGTERM))
    try:
        yield
    finally:
        holder.stdin.close()
        try:
            holder.wait(timeout=10)
        except subprocess.TimeoutExpired:
            holder.kill()
            holder.wait()


def main():
    args = parse_args()
    # An ordinary exit on SIGTERM, so the servers are stopped and the temporary folder removed.
    signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(128 + signum))
    work = Path(tempfile.mkdtemp(prefix="torvane-bench-"))
    try:
        # nginx's workers run as an unprivileged user when the bench runs as root.
        work.chmod(0o755)
        plan = cases_and_tools(args)
        with_nginx = any(not case.link for case, _ in plan) or "tinyproxy" in args.cases
        keys = {served_key(case) for case, _ in plan}
        if "tinyproxy" in args.cases:
            keys.add(("nginx", args.tls_size))
        sizes = {key: args.large_size if key == "large" else key[1] for key in keys}
        needed = sum(sizes.values()) + 2 * max(sizes.values(), default=0)
        if shutil.disk_usage(work).free < needed:
            raise RuntimeError(f"{work}: less than {needed / MIB:.0f} MiB free")
        root = work / "www"
        root.mkdir()
        served = {key: serve_file(root, key, size) for key, size in sorted(
            sizes.items(), key=lambda item: str(item[0]))}
        env = child_environment(work)
        args.authority = make_authority(work / "tls") if with_nginx else None
        nginx = Nginx(work / "nginx", root, args.cap, env, args.authority) if with_nginx \
            else contextlib.nullcontext()
        with nginx, proxy_kept_up(args, plan, env):
            if with_nginx:
                for server in ("capped", "uncapped"):
                    for key, file in served.items():
                        if key == "large" or key[0] == "nginx":
                            check_served_size(nginx.ports[(server, False)], file.name,
                                              file.size)
            plan, runs = run_all(args, nginx, work, env, served)
            ceiling = proxy_ceiling(args, nginx, work, env, served) \
                if "tinyproxy" in args.cases else None
        return 0 if report(plan, runs, args, served, ceiling) else 1
    except RuntimeError as error:
        log(f"bench: {error}")
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
