#!/usr/bin/env python3
"""Times Torvane's engine against aria2c, axel and curl on a local nginx.

Serves one generated file from 127.0.0.1, once with a per-connection rate cap and once
uncapped, downloads it with every tool for each case, round after round with the tools
alternating, checks each result's SHA-256 and prints a Markdown table of the medians. A
file past 4 GiB (sparse on the server's side) is timed too, uncapped at ten connections,
against aria2c.
Progress goes to standard error, the table to standard output. Exits 1 when any run
failed or returned a wrong file; such runs are listed, never counted in the medians.
"""

import argparse
import ctypes
import datetime
import hashlib
import http.client
import os
import platform
import random
import re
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
FILE_NAME = "bench.bin"
LARGE_NAME = "large.bin"
MAX_SIZE = 2**63 - 1
NGINX_CONF = Path(__file__).with_name("nginx.conf.in")
GNU_TIME = "/usr/bin/time"
NGINX = "/usr/sbin/nginx"
PROXY_VARIABLES = ("http_proxy", "https_proxy", "all_proxy", "no_proxy", "ftp_proxy")


@dataclass(frozen=True)
class Case:
    server: str  # "capped" or "uncapped"
    connections: int
    large: bool = False  # the file past 4 GiB


@dataclass(frozen=True)
class Tool:
    name: str
    single_connection: bool = False


TOOLS = (Tool("Torvane"), Tool("aria2c"), Tool("axel"), Tool("curl", single_connection=True))


@dataclass
class Result:
    wall: float
    cpu: float
    rss_mib: float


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


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", type=Path, help="the torvane-bench-host executable")
    parser.add_argument("--size", type=parse_size, default=256 * MIB,
                        help="test file size, e.g. 256M (default) or 32M")
    parser.add_argument("--rounds", type=int, default=3, help="rounds of every run (default 3)")
    parser.add_argument("--cap", type=parse_size, default=8 * MIB,
                        help="per-connection rate of the capped server per second (default 8M)")
    parser.add_argument("--large-size", type=parse_size, default=4608 * MIB + 4099,
                        help="size of the large file timed against aria2c, 0 for none "
                             "(default 4.5 GiB and 4099 bytes)")
    parser.add_argument("--tools", default=",".join(t.name for t in TOOLS),
                        help="comma-separated tools to time (default: all of them)")
    args = parser.parse_args()
    names = args.tools.split(",")
    unknown = set(names) - {t.name for t in TOOLS}
    if unknown:
        parser.error(f"unknown tools: {', '.join(sorted(unknown))}")
    args.tools = [t for t in TOOLS if t.name in names]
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


class Nginx:
    """nginx serving one folder on two loopback ports; stopped on exit from the with block."""

    def __init__(self, prefix, root, cap, env):
        self.prefix = prefix
        self.ports = {"capped": free_port(), "uncapped": free_port()}
        prefix.mkdir()
        conf = string.Template(NGINX_CONF.read_text()).substitute(
            prefix=prefix, root=root, cap=cap,
            capped_port=self.ports["capped"], uncapped_port=self.ports["uncapped"])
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

    def url(self, server, name):
        return f"http://127.0.0.1:{self.ports[server]}/{name}"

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
        if self.process is None or self.process.poll() is not None:
            return
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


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


def command(tool, connections, url, out_dir, host, name):
    out_path = str(out_dir / name)
    n = str(connections)
    if tool.name == "Torvane":
        return [str(host), url, str(out_dir), n]
    if tool.name == "aria2c":
        # aria2c keeps its default file allocation: on a file system with fallocate it
        # reserves the file at once, as Torvane does.
        return ["aria2c", "-x", n, "-s", n, "-k", "1M", "--no-conf=true", "--quiet=true",
                "--dir", str(out_dir), "--out", name, "--allow-overwrite=true",
                "--auto-file-renaming=false", url]
    if tool.name == "axel":
        return ["axel", "-q", "-n", n, "-o", out_path, url]
    return ["curl", "-q", "--silent", "--show-error", "--fail", "--output", out_path, url]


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
    error_text = " | ".join(stderr_path.read_text(errors="replace").strip().splitlines()[-3:])
    return process.returncode, wall, usage.ru_utime + usage.ru_stime, rss_mib, error_text


def ideal_seconds(case, tool, size, cap):
    """The physical limit of a capped case: every connection at the cap all the time."""
    if case.server != "capped":
        return None
    connections = 1 if tool.single_connection else case.connections
    return size / (connections * cap)


def run_limit(case, tool, size, cap):
    """A bound far above any sane run, so a stuck tool cannot stall the bench."""
    ideal = ideal_seconds(case, tool, size, cap)
    return 60 + 4 * (ideal if ideal is not None else size / (16 * MIB))


@dataclass(frozen=True)
class Served:
    name: str
    size: int
    sha256: str


def one_run(case, tool, args, nginx, work, env, served):
    """Runs one download of the case's file (served[case.large]) into a fresh folder;
    returns a Result or raises with the reason."""
    name, size, expected_sha = served[case.large].name, served[case.large].size, \
        served[case.large].sha256
    out_dir = work / "out"
    shutil.rmtree(out_dir, ignore_errors=True)
    out_dir.mkdir()
    connections = 1 if tool.single_connection else case.connections
    argv = command(tool, connections, nginx.url(case.server, name), out_dir, args.host, name)
    try:
        status, wall, cpu, rss, error_text = timed_run(argv, env, work,
                                                       run_limit(case, tool, size, args.cap))
        if status != 0:
            raise RuntimeError(f"exit status {status}: {error_text}")
        target = out_dir / name
        if not target.is_file():
            raise RuntimeError("no file written")
        actual = file_sha256(target)
        if actual != expected_sha:
            raise RuntimeError(f"wrong SHA-256 {actual} ({target.stat().st_size} bytes)")
        return Result(wall, cpu, rss)
    finally:
        shutil.rmtree(out_dir, ignore_errors=True)


def cases_and_tools(selected, with_large):
    """Every (case, tool) pair timed: curl uses one connection, so it runs only where the
    case's connections are 1 and on the uncapped server; the large file is Torvane's and
    aria2c's alone."""
    cases = (Case("capped", 1), Case("capped", 4), Case("capped", 10), Case("uncapped", 10))
    plan = []
    for case in cases:
        tools = [t for t in selected
                 if not t.single_connection or case.connections == 1 or case.server == "uncapped"]
        plan.append((case, tools))
    if with_large:
        plan.append((Case("uncapped", 10, large=True),
                     [t for t in selected if t.name in ("Torvane", "aria2c")]))
    return plan


def run_all(args, nginx, work, env, served):
    plan = cases_and_tools(args.tools, args.large_size > 0)
    runs = {(case, tool): Runs() for case, tools in plan for tool in tools}
    total = len(runs) * args.rounds
    done = 0
    for round_index in range(args.rounds):
        for case, tools in plan:
            # Rotate the order every round so no tool always runs first or last.
            shift = round_index % len(tools)
            for tool in tools[shift:] + tools[:shift]:
                done += 1
                label = (f"[{done}/{total}] round {round_index + 1} {case.server} "
                         f"{'large ' if case.large else ''}N={case.connections} {tool.name}")
                try:
                    result = one_run(case, tool, args, nginx, work, env, served)
                    runs[(case, tool)].results.append(result)
                    log(f"{label}: {result.wall:.2f} s, CPU {result.cpu:.2f} s, "
                        f"{result.rss_mib:.0f} MiB")
                except (RuntimeError, Timeout, OSError) as error:
                    runs[(case, tool)].failures.append(f"round {round_index + 1}: {error}")
                    log(f"{label}: FAILED: {error}")
    return plan, runs


def median_of(results, attribute):
    return statistics.median(getattr(r, attribute) for r in results)


def ratio_cell(runs, case, tool, plan_tools):
    if tool.name != "Torvane":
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


def table(plan, runs, args):
    lines = [
        "| tool | connections | server | median wall s (min–max) | CPU s | peak RSS MiB "
        "| Torvane/aria2c wall / CPU | physical limit s |",
        "|---|---:|---|---|---:|---:|---:|---:|",
    ]
    for case, tools in plan:
        for tool in tools:
            entry = runs[(case, tool)]
            connections = 1 if tool.single_connection else case.connections
            ideal = ideal_seconds(case, tool, args.size, args.cap)
            server = case.server + (f", {size_text(args.large_size)}" if case.large else "")
            limit = f"{ideal:.2f}" if ideal is not None else "—"
            if entry.results:
                walls = [r.wall for r in entry.results]
                wall = f"{statistics.median(walls):.2f} ({min(walls):.2f}–{max(walls):.2f})"
                cpu = f"{median_of(entry.results, 'cpu'):.2f}"
                rss = f"{median_of(entry.results, 'rss_mib'):.0f}"
            else:
                wall, cpu, rss = "no valid run", "—", "—"
            if entry.failures:
                wall += f", {len(entry.failures)} failed"
            lines.append(f"| {tool.name} | {connections} | {server} | {wall} | {cpu} | {rss} "
                         f"| {ratio_cell(runs, case, tool, tools)} | {limit} |")
    return "\n".join(lines)


def tool_versions(tools):
    commands = {"aria2c": ["aria2c", "--version"], "axel": ["axel", "--version"],
                "curl": ["curl", "--version"]}
    versions = []
    for argv in [commands[t.name] for t in tools if t.name in commands] + [[NGINX, "-v"]]:
        out = subprocess.run(argv, capture_output=True, text=True)
        versions.append((out.stdout or out.stderr).splitlines()[0].split(" (")[0].strip())
    return versions


def size_text(size):
    if size % MIB == 0:
        return f"{size / MIB:g} MiB"
    return f"{size / (1024 * MIB):.1f} GiB ({size} bytes)" if size >= 1024 * MIB else f"{size} bytes"


def report(plan, runs, args, expected_sha):
    print(f"Benchmark of {datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC, "
          f"{platform.system()} {platform.release()}, {os.cpu_count()} CPUs: "
          f"{size_text(args.size)} file (SHA-256 {expected_sha}), {args.rounds} round(s), "
          f"capped server {args.cap / MIB:g} MiB/s per connection.")
    print()
    print(table(plan, runs, args))
    print()
    print("Medians over the valid runs. CPU is user+system of the tool's process, peak RSS "
          "its maximum resident set; the ratio is Torvane's median over aria2c's in the same "
          "case; the physical limit is size / (connections × cap).")
    print("Tools: " + "; ".join(tool_versions(args.tools)) + ".")
    failures = [(case, tool, f) for (case, tool), entry in runs.items() for f in entry.failures]
    if failures:
        print()
        print("Failed runs (not counted above):")
        for case, tool, failure in failures:
            print(f"- {tool.name}, {case.server} N={case.connections}, {failure}")
    return not failures


def main():
    args = parse_args()
    # An ordinary exit on SIGTERM, so nginx is stopped and the temporary folder removed.
    signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(128 + signum))
    work = Path(tempfile.mkdtemp(prefix="torvane-bench-"))
    try:
        # nginx's workers run as an unprivileged user when the bench runs as root.
        work.chmod(0o755)
        needed = 3 * args.size + 2 * args.large_size
        if shutil.disk_usage(work).free < needed:
            raise RuntimeError(f"{work}: less than {needed / MIB:.0f} MiB free")
        root = work / "www"
        root.mkdir()
        log(f"Generating {args.size} bytes…")
        served = {False: Served(FILE_NAME, args.size, generate_file(root / FILE_NAME, args.size))}
        if args.large_size > 0:
            served[True] = Served(LARGE_NAME, args.large_size,
                                  sparse_file(root / LARGE_NAME, args.large_size))
        for file in served.values():
            (root / file.name).chmod(0o644)
        env = child_environment(work)
        with Nginx(work / "nginx", root, args.cap, env) as nginx:
            for port in nginx.ports.values():
                for file in served.values():
                    check_served_size(port, file.name, file.size)
            plan, runs = run_all(args, nginx, work, env, served)
        return 0 if report(plan, runs, args, served[False].sha256) else 1
    except RuntimeError as error:
        log(f"bench: {error}")
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
