#!/usr/bin/env bash
# Builds Torvane and starts it. The default build sends every request through an HTTP
# proxy on 127.0.0.1:8888; when nothing listens there, a local tinyproxy is started for
# the program's lifetime.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh run
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTORVANE_BUILD_TESTS=OFF "$@" >/dev/null
cmake --build build/release --target torvane

proxy_pid=
if grep -q '^USE_LOCAL_PROXY:BOOL=ON' build/release/CMakeCache.txt \
    && ! (exec 3<>/dev/tcp/127.0.0.1/8888) 2>/dev/null; then
    /usr/bin/tinyproxy -d -c scripts/tinyproxy.conf 2>/dev/null &
    proxy_pid=$!
    trap 'kill "$proxy_pid" 2>/dev/null' EXIT
fi
build/release/ui/torvane
