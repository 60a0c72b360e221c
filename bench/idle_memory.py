#!/usr/bin/env python3
"""Idle memory of the Torvane dialog left open across several downloads.

Starts the real program on a virtual X display (re-runs itself under xvfb-run when no
display is set), serves generated files from a loopback nginx (the bench's configuration),
and drives the dialog with xdotool like a person: one download after another in the same
process. After the program has started and after each download, once the download's
threads have ended and the process has been idle for a few seconds, it reads the resident
set (VmRSS) and prints a Markdown table. Every download's file is checked by SHA-256.
Exits 1 when a download fails or when an idle RSS exceeds the one at start by more than
--allowance.

Needs a build that connects directly (-DUSE_LOCAL_PROXY=OFF), xvfb-run, xdotool and nginx.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import bench  # noqa: E402  (the bench's server, file generator and helpers)

MIB = bench.MIB
WINDOW_TITLE = "多线程下载文件"
XVFB_RUN = ["xvfb-run", "-a", "-s", "-screen 0 1024x768x24"]
# Where the URL box lies in the client area, as fractions of the template's 303 x 91 dialog
# units (the box spans x 58..282, y 16..34); the status bar below adds its own height.
URL_BOX = (170 / 303, 25 / 91)
STATUS_BAR_PIXELS = 15


def parse_download(text):
    """'256M/10' -> (bytes, connections)."""
    size, _, connections = text.partition("/")
    count = int(connections) if connections else 10
    if not 1 <= count <= 10:
        raise argparse.ArgumentTypeError(f"connections must be 1 to 10: {text}")
    return bench.parse_size(size), count


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", type=Path, required=True,
                        help="the torvane executable of a build with -DUSE_LOCAL_PROXY=OFF")
    parser.add_argument("--downloads", default="256M/10,96M/10,24M/1,96M/4",
                        help="comma-separated SIZE/CONNECTIONS, run in order in one process "
                             "(default: 256M/10,96M/10,24M/1,96M/4)")
    parser.add_argument("--server", choices=("capped", "uncapped"), default="capped",
                        help="the bench's nginx with each connection capped at --cap per "
                             "second (default), or uncapped")
    parser.add_argument("--cap", type=bench.parse_size, default=8 * MIB,
                        help="per-connection rate of the capped server per second (default 8M)")
    parser.add_argument("--settle", type=float, default=3.0,
                        help="seconds of idleness before each reading (default 3)")
    parser.add_argument("--final-wait", type=float, default=10.0,
                        help="seconds after the last reading for one more (default 10)")
    parser.add_argument("--allowance", type=float, default=16,
                        help="MiB an idle RSS may exceed the one at start (default 16)")
    args = parser.parse_args()
    args.downloads = [parse_download(d) for d in args.downloads.split(",")]
    if not os.access(args.program, os.X_OK):
        parser.error("--program must name the torvane executable")
    args.program = args.program.resolve()
    return args


def xdotool(*arguments):
    """Runs xdotool; its standard output."""
    done = subprocess.run(["xdotool", *arguments], capture_output=True, text=True, timeout=30)
    if done.returncode != 0:
        raise RuntimeError(f"xdotool {' '.join(arguments)}: {done.stderr.strip()}")
    return done.stdout.strip()


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    raise RuntimeError("no VmRSS")


def thread_count(pid):
    return len(os.listdir(f"/proc/{pid}/task"))


class Dialog:
    """The running program and its main window."""

    def __init__(self, program, env, log_path):
        self.log_path = log_path
        with open(log_path, "wb") as log:
            self.process = subprocess.Popen([str(program)], env=env, stdin=subprocess.DEVNULL,
                                            stdout=log, stderr=subprocess.STDOUT,
                                            preexec_fn=bench.die_with_parent(signal.SIGKILL))
        self.window = xdotool("search", "--sync", "--onlyvisible", "--name",
                              WINDOW_TITLE).splitlines()[0]

    def wait_idle(self, settle, baseline_threads, limit=300):
        """Waits until only the threads of an idle dialog are left, then settle seconds
        more, and fails when they come back meanwhile or the program ended."""
        deadline = time.monotonic() + limit
        quiet_since = None
        while True:
            if self.process.poll() is not None:
                output = self.log_path.read_text(errors="replace").strip()
                raise RuntimeError(f"the program ended: {output}")
            now = time.monotonic()
            if thread_count(self.process.pid) > baseline_threads:
                quiet_since = None
            elif quiet_since is None:
                quiet_since = now
            elif now - quiet_since >= settle:
                return
            if now > deadline:
                raise RuntimeError("the download's threads did not end")
            time.sleep(0.1)

    def start_download(self, url, folder, connections):
        """Clicks into the URL box, types the three inputs and presses the start button."""
        xdotool("windowfocus", "--sync", self.window)
        geometry = dict(line.split("=") for line in
                        xdotool("getwindowgeometry", "--shell", self.window).splitlines())
        width, height = int(geometry["WIDTH"]), int(geometry["HEIGHT"]) - STATUS_BAR_PIXELS
        xdotool("mousemove", "--window", self.window, str(int(URL_BOX[0] * width)),
                str(int(URL_BOX[1] * height)), "click", "1")
        for text in (url, str(folder), str(connections)):
            xdotool("key", "ctrl+a")
            xdotool("type", "--delay", "2", text)
            xdotool("key", "Tab")
        xdotool("key", "space")  # the start button has the focus now

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def run(args, work):
    root = work / "www"
    root.mkdir()
    digests = {}
    for size in sorted({size for size, _ in args.downloads}):
        name = f"file-{size}.bin"
        bench.log(f"Generating {name}…")
        digests[size] = bench.generate_file(root / name, size)
        (root / name).chmod(0o644)
    env = bench.child_environment(work)
    env["QT_QPA_PLATFORM"] = "xcb"
    rows = []
    failed = False
    with bench.Nginx(work / "nginx", root, args.cap, env) as nginx:
        port = nginx.ports[args.server]
        dialog = Dialog(args.program, env, work / "torvane.out")
        try:
            baseline_threads = thread_count(dialog.process.pid)
            dialog.wait_idle(args.settle, baseline_threads)
            start = rss_mib(dialog.process.pid)
            rows.append(("start", start))
            bench.log(f"start: {start:.0f} MiB, {baseline_threads} threads")
            for index, (size, connections) in enumerate(args.downloads, 1):
                label = f"{size / MIB:g} MiB, {connections} connection(s)"
                folder = work / f"out{index}"
                folder.mkdir()
                dialog.start_download(f"http://127.0.0.1:{port}/file-{size}.bin", folder,
                                      connections)
                began = time.monotonic()
                while (thread_count(dialog.process.pid) <= baseline_threads
                       and time.monotonic() - began < 10):
                    time.sleep(0.01)
                dialog.wait_idle(0, baseline_threads)
                ended = time.monotonic()
                dialog.wait_idle(args.settle, baseline_threads)
                target = folder / f"file-{size}.bin"
                ok = target.is_file() and bench.file_sha256(target) == digests[size]
                shutil.rmtree(folder)
                rss = rss_mib(dialog.process.pid)
                rows.append((label if ok else f"{label} (FAILED: wrong or no file)", rss))
                failed |= not ok
                bench.log(f"{label}: {rss:.0f} MiB, ended after {ended - began:.1f} s"
                          f"{'' if ok else ' FAILED'}")
            time.sleep(args.final_wait)
            rows.append((f"{args.final_wait:g} s later", rss_mib(dialog.process.pid)))
        finally:
            dialog.stop()
    return rows, failed


def report(rows, failed, allowance):
    start = rows[0][1]
    worst = max(rss for _, rss in rows)
    print("| after | idle RSS MiB | over start MiB |")
    print("|---|---:|---:|")
    for label, rss in rows:
        print(f"| {label} | {rss:.1f} | {rss - start:+.1f} |")
    within = worst - start <= allowance
    print(f"\nLargest idle RSS over the start: {worst - start:.1f} MiB "
          f"({'within' if within else 'MORE than'} {allowance:g} MiB).")
    return within and not failed


def main():
    if not os.environ.get("DISPLAY"):
        os.execvp(XVFB_RUN[0], [*XVFB_RUN, sys.executable, *sys.argv])
    args = parse_args()
    work = Path(tempfile.mkdtemp(prefix="torvane-idle-"))
    try:
        work.chmod(0o755)  # nginx's workers read the files as an unprivileged user
        rows, failed = run(args, work)
        return 0 if report(rows, failed, args.allowance) else 1
    except RuntimeError as error:
        bench.log(f"idle_memory: {error}")
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
