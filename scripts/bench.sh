#!/usr/bin/env bash
# Times Torvane's engine against aria2c, axel and curl on a local nginx, plain and over TLS,
# and against aria2c and axel on links that misbehave, and prints Markdown tables. Installs
# what is missing, builds the headless hosts in Release (the direct one, and the default
# build's, which goes through its own tinyproxy), then runs the bench; arguments go to
# bench/bench.py (e.g. --size 32M --rounds 1 for a quick try, --cases uneven,flaky for those
# cases alone, --help for all of them).
set -euo pipefail
cd "$(dirname "$0")/.."

# Help needs neither the packages nor a build.
for arg in "$@"; do
    if [[ $arg == -h || $arg == --help ]]; then
        if command -v python3 >/dev/null; then
            exec python3 bench/bench.py --help
        fi
        sed -n '2,7s/^# //p' "$0"
        exit 0
    fi
done

bash scripts/deps.sh bench
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTORVANE_BUILD_GUI=OFF -DTORVANE_BUILD_TESTS=OFF -DTORVANE_BUILD_BENCH=ON >/dev/null
cmake --build build/bench --target torvane-bench-host torvane-bench-host-proxy -j2
# Every tool fetches from the local server directly: a proxy this machine's environment names
# would carry some tools' requests and not others (the host and curl follow these variables).
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
/usr/bin/python3 bench/bench.py --host build/bench/bench/torvane-bench-host \
    --proxy-host build/bench/bin/torvane-bench-host-proxy "$@"
