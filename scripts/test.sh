#!/usr/bin/env bash
# Builds everything and runs every test: the engine under ThreadSanitizer, then the
# whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh test

export QT_QPA_PLATFORM=offscreen
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_RUNTIME_DIR
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"

configure() { # build dir, then extra cmake arguments
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

configure build/tsan -DTORVANE_SANITIZE=thread -DTORVANE_BUILD_GUI=OFF
cmake --build build/tsan
(cd build/tsan && ctest --output-on-failure -L engine)

configure build/asan -DTORVANE_SANITIZE=address,undefined
cmake --build build/asan
cd build/asan && ctest --output-on-failure -j2
