#!/usr/bin/env bash
# Renders Torvane's main dialog on a virtual X display and saves it as
# docs/torvane-dialog.png (the picture the README shows).
# Usage: screenshot.sh [build dir]   (default build/release; built when missing)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/release}
bash scripts/deps.sh test
if [[ ! -x "$build/ui/torvane" ]]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTORVANE_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" --target torvane
fi
mkdir -p docs

export build
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    set -euo pipefail
    export XDG_RUNTIME_DIR=$(mktemp -d)
    QT_QPA_PLATFORM=xcb "$build/ui/torvane" &
    pid=$!
    trap "kill $pid 2>/dev/null; rm -rf \"$XDG_RUNTIME_DIR\"" EXIT
    window=$(xdotool search --sync --onlyvisible --name "多线程下载文件" | head -n 1)
    sleep 1 # let the first paint finish
    import -window "$window" docs/torvane-dialog.png
'
echo "saved docs/torvane-dialog.png"
