#!/usr/bin/env bash
# Builds Torvane and starts it. The default build sends every request through an HTTP
# proxy on 127.0.0.1:8888; the program itself starts tinyproxy there when no proxy answers.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh run
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTORVANE_BUILD_TESTS=OFF "$@" >/dev/null
cmake --build build/release --target torvane
exec build/release/ui/torvane
