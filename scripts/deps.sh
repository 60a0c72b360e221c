#!/usr/bin/env bash
# Installs the Debian packages a task needs, only those that are missing.
# Usage: deps.sh build|run|test|bench|package|package-check
set -euo pipefail

build_pkgs=(g++ cmake ninja-build pkg-config qt6-base-dev libcurl4-openssl-dev libidn2-dev libssl-dev)
# tinyproxy-bin is the executable alone: the program starts it itself, no service is set up.
run_pkgs=(fonts-wqy-microhei qt6-translations-l10n libqt6svg6 tinyproxy-bin)
test_pkgs=(libgtest-dev xvfb xdotool imagemagick clang-format lld)
bench_pkgs=(python3 time nginx-light openssl aria2 axel curl xvfb xdotool)
package_pkgs=(dpkg-dev file)
package_check_pkgs=(debootstrap lintian desktop-file-utils appstream xvfb xdotool imagemagick iproute2 procps)

wanted=("${build_pkgs[@]}")
case "${1:-build}" in
    build) ;;
    run) wanted+=("${run_pkgs[@]}") ;;
    test) wanted+=("${run_pkgs[@]}" "${test_pkgs[@]}") ;;
    bench) wanted+=("${run_pkgs[@]}" "${bench_pkgs[@]}") ;;
    package) wanted+=("${package_pkgs[@]}") ;;
    package-check) wanted=("${package_check_pkgs[@]}") ;;
    *) echo "usage: $0 build|run|test|bench|package|package-check" >&2; exit 2 ;;
esac

missing=()
for pkg in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
((${#missing[@]} == 0)) && exit 0

if [[ $(id -u) -ne 0 ]]; then
    echo "Missing packages: ${missing[*]} (run as root, or: sudo apt-get install ${missing[*]})" >&2
    exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q "${missing[@]}"
