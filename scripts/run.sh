#!/usr/bin/env bash
# Builds Torvane and starts it. The default build sends every request through an HTTP
# proxy on 127.0.0.1:8888; the program itself starts tinyproxy there when no proxy answers.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    cat <<'TEXT'
usage: bash scripts/run.sh [CMAKE-ARGUMENT...]

Installs the Debian packages Torvane needs when they are missing, builds it in build/release
and starts it. Every argument goes to CMake and stays in the cache of build/release, e.g.
  -DUSE_LOCAL_PROXY=OFF   connect directly instead of through a proxy on 127.0.0.1:8888
  -DUSE_LOCAL_PROXY=ON    back to the default
  -h, --help              print this and do nothing else
TEXT
}

# Help needs neither the packages nor a build.
for arg in "$@"; do
    if [[ $arg == -h || $arg == --help ]]; then
        usage
        exit 0
    fi
done

bash scripts/deps.sh run
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTORVANE_BUILD_TESTS=OFF "$@" >/dev/null
cmake --build build/release --target torvane
exec build/release/ui/torvane
