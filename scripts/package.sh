#!/usr/bin/env bash
# Makes the Debian package torvane_<version>_<arch>.deb in build/package, with Debian's
# own hardening flags. Installs what the build needs when it is missing. Arguments go to
# CMake, e.g. -DUSE_LOCAL_PROXY=OFF for a package that connects directly.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh package

# The flags of a Debian package build; a reconfigure keeps the first ones, so start clean.
rm -rf build/package
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
export CXXFLAGS="$CPPFLAGS $CXXFLAGS" # CMake does not read CPPFLAGS
cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DTORVANE_BUILD_TESTS=OFF \
    "$@" >/dev/null
cmake --build build/package
(cd build/package && cpack -G DEB)
ls build/package/torvane_*.deb
