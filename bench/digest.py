#!/usr/bin/env python3
"""What checking the stated digest costs Torvane: wall time and peak memory with and without one.

Serves files from a local nginx on two loopback ports, one that states each file's digest in a
Repr-Digest header (of every HEAD, 200 and 206 answer) and one that states none, and downloads
each file with the headless host (torvane-bench-host) from both, alternating for --rounds
rounds. Each result is checked by SHA-256. Prints a Markdown table of the medians: the wall
time, the CPU time and the peak RSS of the host (GNU time), and the ratio of the wall time
with a digest to the one without.

The files are sparse on the server's side (zeros that take no room), so they cost the disk only
the downloaded copy; the digest is as costly to compute over zeros as over any other bytes.
"""

import argparse
import base64
import ctypes
import datetime
import hashlib
import os
import platform
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

MIB = 1024 * 1024
GNU_TIME = "/usr/bin/time"
NGINX = "/usr/sbin/nginx"
PROXY_VARIABLES = ("http_proxy", "https_proxy", "all_proxy", "no_proxy", "ftp_proxy")
ALGORITHMS = {"sha-256": "sha256", "sha-512": "sha512"}
# The sizes timed by default: 1 GiB, and 4.5 GiB and a few bytes (past 4 GiB, and not a
# multiple of any buffer).
DEFAULT_SIZES = f"{1024 * MIB},{4608 * MIB + 4099}"

NGINX_CONF = """daemon off;
master_process on;
worker_processes 1;
pid {prefix}/nginx.pid;
error_log {prefix}/error.log warn;
events {{ worker_connections 64; }}
http {{
    access_log off;
    sendfile on;
    tcp_nopush on;
    default_type application/octet-stream;
    client_body_temp_path {prefix}/client_body;
    proxy_temp_path {prefix}/proxy;
    fastcgi_temp_path {prefix}/fastcgi;
    uwsgi_temp_path {prefix}/uwsgi;
    scgi_temp_path {prefix}/scgi;
    server {{
        listen 127.0.0.1:{plain_port};
        root {root};
    }}
    server {{
        listen 127.0.0.1:{digest_port};
        root {root};
{locations}
    }}
}}
"""


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", type=Path, required=True,
                        help="the torvane-bench-host executable")
    parser.add_argument("--sizes", default=DEFAULT_SIZES,
                        help="comma-separated file sizes in bytes (default 1 GiB and "
                             "4.5 GiB + 4099 bytes)")
    parser.add_argument("--connections", type=int, default=10,
                        help="connections of every download (default 10)")
    parser.add_argument("--rounds", type=int, default=3, help="rounds of every run (default 3)")
    parser.add_argument("--algorithm", choices=sorted(ALGORITHMS), default="sha-256",
                        help="the digest the server states (default sha-256)")
    args = parser.parse_args()
    try:
        args.sizes = [int(size) for size in args.sizes.split(",")]
    except ValueError:
        parser.error("--sizes must be whole numbers of bytes")
    if not all(size > 0 for size in args.sizes):
        parser.error("--sizes must be positive")
    if not 1 <= args.connections <= 10:
        parser.error("--connections must be from 1 to 10")
    if args.rounds < 1:
        parser.error("--rounds must be at least 1")
    if not os.access(args.host, os.X_OK):
        parser.error("--host must name the torvane-bench-host executable")
    args.host = args.host.resolve()
    return args


def log(message):
    print(message, file=sys.stderr, flush=True)


def die_with_parent():
    """A pre-exec hook: the child gets SIGTERM when the bench dies, even by SIGKILL."""
    libc = ctypes.CDLL(None, use_errno=True)
    return lambda: libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def zeros_digests(size, algorithm):
    """The SHA-256 (for the check) and the stated algorithm's digest of size zero bytes."""
    check = hashlib.sha256()
    stated = hashlib.new(ALGORITHMS[algorithm])
    zeros = bytes(16 * MIB)
    left = size
    while left:
        piece = zeros[:min(left, len(zeros))]
        check.update(piece)
        stated.update(piece)
        left -= len(piece)
    return check.hexdigest(), base64.b64encode(stated.digest()).decode()


def file_sha256(path):
    with open(path, "rb") as f:
        return hashlib.file_digest(f, "sha256").hexdigest()


def start_nginx(prefix, root, files, algorithm, env):
    """nginx on two free ports, the second stating each file's digest; its process and ports."""
    ports = {"none": free_port(), algorithm: free_port()}
    locations = "\n".join(
        f'        location = /{name} {{ add_header Repr-Digest "{algorithm}=:{stated}:"; }}'
        for name, (_, (_, stated)) in files.items())
    prefix.mkdir()
    (prefix / "nginx.conf").write_text(NGINX_CONF.format(
        prefix=prefix, root=root, plain_port=ports["none"], digest_port=ports[algorithm],
        locations=locations))
    process = subprocess.Popen(
        [NGINX, "-p", str(prefix), "-c", str(prefix / "nginx.conf"), "-e",
         str(prefix / "error.log")],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        env=env, preexec_fn=die_with_parent())
    deadline = time.monotonic() + 10
    for port in ports.values():
        while True:
            if process.poll() is not None:
                raise RuntimeError("nginx ended at start: " + (prefix / "error.log").read_text())
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise RuntimeError("nginx does not listen")
                time.sleep(0.05)
    return process, ports


def timed_download(args, url, out_dir, env):
    """One run of the host; (wall s, CPU s, peak RSS KiB)."""
    stats = out_dir.parent / "time.txt"
    result = subprocess.run(
        [GNU_TIME, "-f", "%e %U %S %M", "-o", str(stats), str(args.host), url, str(out_dir),
         str(args.connections)],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    if result.returncode != 0:
        raise RuntimeError(f"the host failed ({result.returncode}): "
                           + result.stderr.decode(errors="replace")[-500:])
    wall, user, system, rss = stats.read_text().split()[-4:]
    return float(wall), float(user) + float(system), int(rss)


def run_all(args, ports, files, work, env):
    """Every size's runs, without and with a digest in turn; {(size, digest): [runs]}."""
    runs = {}
    for name, (size, (check, _)) in files.items():
        for round_number in range(1, args.rounds + 1):
            for digest, port in ports.items():
                out_dir = work / "out"
                out_dir.mkdir()
                log(f"round {round_number}/{args.rounds}: {size} bytes, digest {digest}")
                run = timed_download(args, f"http://127.0.0.1:{port}/{name}", out_dir, env)
                if file_sha256(out_dir / name) != check:
                    raise RuntimeError(f"{name} from port {port}: wrong SHA-256")
                for path in out_dir.iterdir():
                    path.unlink()
                out_dir.rmdir()
                runs.setdefault((size, digest), []).append(run)
    return runs


def size_text(size):
    return f"{size / (1024 * MIB):.1f} GiB ({size} bytes)"


def report(args, runs):
    print(f"Digest cost of {datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC, "
          f"Linux {platform.release()}, {os.cpu_count()} CPUs: {args.connections} connections, "
          f"{args.rounds} round(s), nginx uncapped on 127.0.0.1.\n")
    print("| size | digest stated | median wall s (min–max) | CPU s | peak RSS MiB "
          "| wall with / without |")
    print("|---|---|---|---:|---:|---:|")
    for size in args.sizes:
        baseline = statistics.median(run[0] for run in runs[(size, "none")])
        for digest in ("none", args.algorithm):
            results = runs[(size, digest)]
            walls = [run[0] for run in results]
            wall = statistics.median(walls)
            ratio = "—" if digest == "none" else f"{wall / baseline:.3f}"
            print(f"| {size_text(size)} | {digest} | {wall:.2f} ({min(walls):.2f}–{max(walls):.2f})"
                  f" | {statistics.median(run[1] for run in results):.2f}"
                  f" | {max(run[2] for run in results) / 1024:.0f} | {ratio} |")
    print("\nMedians of each row's runs; peak RSS is the largest of them. Each result was "
          "checked by SHA-256.")


def main():
    args = parse_args()
    env = {k: v for k, v in os.environ.items() if k.lower() not in PROXY_VARIABLES}
    with tempfile.TemporaryDirectory(prefix="torvane-digest-") as temp:
        work = Path(temp)
        # nginx's workers run as an unprivileged user when the bench runs as root.
        work.chmod(0o755)
        root = work / "root"
        root.mkdir()
        files = {}
        for size in args.sizes:
            name = f"zeros-{size}.bin"
            with open(root / name, "wb") as out:
                out.truncate(size)
            files[name] = (size, zeros_digests(size, args.algorithm))
        process, ports = start_nginx(work / "nginx", root, files, args.algorithm, env)
        try:
            runs = run_all(args, ports, files, work, env)
        finally:
            process.terminate()
            process.wait()
    report(args, runs)


if __name__ == "__main__":
    main()
