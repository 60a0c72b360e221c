#!/usr/bin/env bash
# Builds Torvane and starts it. The default build sends every request through an HTTP
# proxy on 127.0.0.1:8888; when nothing listens there, a local tinyproxy is started for
# the program's lifetime. Stops with one clear line when no proxy can serve there.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh run
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTORVANE_BUILD_TESTS=OFF "$@" >/dev/null
cmake --build build/release --target torvane

fail() {
    echo "run.sh: $*" >&2
    exit 1
}

port_open() { (exec 3<>/dev/tcp/127.0.0.1/8888) 2>/dev/null; }

# True when 127.0.0.1:8888 answers as an HTTP proxy. Asked for a page on a port where
# nothing listens, a proxy reports that it could not connect (5xx), refuses (403) or asks
# for credentials (407); a web server answers for itself (200, 404, ...).
answers_as_proxy() {
    local status
    status=$(timeout 2 bash -c 'exec 3<>/dev/tcp/127.0.0.1/8888
        printf "GET http://127.0.0.1:9/torvane-probe HTTP/1.0\r\n\r\n" >&3
        head -c 12 <&3' 2>/dev/null) || true
    [[ $status =~ ^HTTP/1\.[01]\ (403|407|5[0-9][0-9])$ ]]
}

# Starts tinyproxy with the project's configuration and waits until it answers. Its own
# messages go to a log that is shown only when it does not come up.
start_tinyproxy() {
    proxy_log=$(mktemp)
    /usr/bin/tinyproxy -d -c scripts/tinyproxy.conf >"$proxy_log" 2>&1 &
    proxy_pid=$!
    trap 'kill "$proxy_pid" 2>/dev/null; rm -f "$proxy_log"' EXIT
    for _ in $(seq 50); do
        answers_as_proxy && return 0
        if ! kill -0 "$proxy_pid" 2>/dev/null; then
            local reason
            reason=$(grep -v WARNING "$proxy_log" | tail -n 1)
            fail "tinyproxy could not start on 127.0.0.1:8888${reason:+: ${reason#*tinyproxy: }}"
        fi
        sleep 0.1
    done
    fail "tinyproxy started but did not answer on 127.0.0.1:8888 within 5 seconds"
}

if grep -q '^USE_LOCAL_PROXY:BOOL=ON' build/release/CMakeCache.txt; then
    if ! port_open; then
        start_tinyproxy
    elif ! answers_as_proxy; then
        fail "127.0.0.1:8888 is held by something that is not an HTTP proxy; stop it, or build with -DUSE_LOCAL_PROXY=OFF"
    fi
fi
build/release/ui/torvane
