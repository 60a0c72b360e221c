#!/usr/bin/env bash
# Builds Torvane and starts it. The default build sends every request through an HTTP
# proxy on 127.0.0.1:8888; the program itself starts tinyproxy there when no proxy answers.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    cat <<'TEXT'
usage: bash scripts/run.sh [CMAKE-SETTING...] [PROGRAM-ARGUMENT...]

Installs the Debian packages Torvane needs when they are missing, builds it in build/release
and starts it. Arguments that begin with -D, -U or -G go to CMake and stay in the cache of
build/release; every other argument goes to the program, as `torvane ARGUMENT...` takes it:
  -DUSE_LOCAL_PROXY=OFF   connect directly instead of through a proxy on 127.0.0.1:8888
  -DUSE_LOCAL_PROXY=ON    back to the default
  URL                     open the dialog with this address in its box
  -h, --help              print this and do nothing else
TEXT
}

cmake_arguments=()
program_arguments=()
for arg in "$@"; do
    case $arg in
    -h | --help)
        # Help needs neither the packages nor a build.
        usage
        exit 0
        ;;
    -D* | -U* | -G*) cmake_arguments+=("$arg") ;;
    *) program_arguments+=("$arg") ;;
    esac
done

bash scripts/deps.sh run
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTORVANE_BUILD_TESTS=OFF \
    "${cmake_arguments[@]}" >/dev/null
cmake --build build/release --target torvane
exec build/release/ui/torvane "${program_arguments[@]}"
