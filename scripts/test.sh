#!/usr/bin/env bash
# Checks the formatting, builds everything with warnings as errors and runs every test: the
# engine and the platform layer under ThreadSanitizer, then the whole suite under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh test

# Every C++ file as .clang-format has it; names the files that are not. Finding none to
# check is a failure too: it means this is not the project's git checkout.
check_format() {
    local files unformatted=()
    mapfile -t files < <(git ls-files '*.cpp' '*.h' 2>/dev/null || true)
    if ((${#files[@]} == 0)); then
        echo "Format check: no C++ file found by git ls-files; run the tests from a git checkout of Torvane" >&2
        return 1
    fi
    clang-format --dry-run -Werror "${files[@]}" 2>/dev/null && return 0
    for file in "${files[@]}"; do
        clang-format --dry-run -Werror "$file" 2>/dev/null || unformatted+=("$file")
    done
    echo "Not formatted (clang-format -i fixes them): ${unformatted[*]}" >&2
    return 1
}
check_format

# The tests talk to 127.0.0.1 only, and set the proxy variables themselves where they check
# them: a proxy this machine's environment names must not carry their requests (the direct
# build follows these variables, as curl does).
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

export QT_QPA_PLATFORM=offscreen
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_RUNTIME_DIR
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"

# Built for checking, not for keeping: one compilation per target (unity build), -O1 as the
# sanitizers recommend (-O0 for the tests' own code, half the compile time of the largest
# part), line tables only for their stack traces, and lld, which links the sanitized
# executables several times faster than the default linker.
configure() { # build dir, then extra cmake arguments
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVANE_WERROR=ON \
        -DCMAKE_UNITY_BUILD=ON -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
        -DTORVANE_TEST_CXX_FLAGS=-O0 -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld "$@" >/dev/null
}

configure build/tsan -DTORVANE_SANITIZE=thread -DTORVANE_BUILD_GUI=OFF
cmake --build build/tsan
(cd build/tsan && ctest --output-on-failure --no-tests=error -j2 -L 'engine|platform')

configure build/asan -DTORVANE_SANITIZE=address,undefined
cmake --build build/asan
cd build/asan && ctest --output-on-failure --no-tests=error -j2
