#!/usr/bin/env bash
# Checks a Torvane package the way a stranger's machine would see it: lints it, installs it
# with apt into a clean Debian 12 tree (debootstrap --variant=minbase), starts the program
# there on a virtual display, and downloads a file through the tree's own tinyproxy with its
# stock configuration. Leaves screenshots and logs in the work folder. Needs root and the
# network; takes a few minutes, so it is not part of the CI.
# Usage: package-check.sh [package.deb [work folder]]
#   (defaults: the package in build/package, a new folder under /tmp; an existing work
#   folder keeps its Debian tree, which saves the debootstrap)
set -euo pipefail
cd "$(dirname "$0")/.."

readonly file_size=$((8 * 1024 * 1024))
readonly server_port=8081

log() { echo "== $*"; }

# The checks on the package file itself: lintian, the desktop entry, the AppStream data.
lint() {
    local deb=$1 files=$2/files
    log "lintian"
    lintian --fail-on error,warning --display-info "$deb"
    rm -rf "$files"
    dpkg-deb -x "$deb" "$files"
    log "desktop-file-validate"
    desktop-file-validate "$files"/usr/share/applications/torvane.desktop
    log "appstreamcli validate"
    appstreamcli validate --no-net "$files"/usr/share/metainfo/*.metainfo.xml
}

# A clean Debian 12 tree in which no service may start (a chroot shares the machine's ports).
make_tree() {
    local root=$1
    if [[ ! -e $root/etc/debian_version ]]; then
        log "debootstrap --variant=minbase bookworm"
        debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian >/dev/null
    fi
    printf '#!/bin/sh\nexit 101\n' >"$root"/usr/sbin/policy-rc.d
    chmod +x "$root"/usr/sbin/policy-rc.d
}

mount_tree() {
    local root=$1
    mount -t proc proc "$root"/proc
    mount --bind /dev "$root"/dev
    mkdir -p "$root"/tmp/.X11-unix /tmp/.X11-unix
    mount --bind /tmp/.X11-unix "$root"/tmp/.X11-unix
}

unmount_tree() {
    local root=$1
    umount -l "$root"/tmp/.X11-unix "$root"/dev "$root"/proc 2>/dev/null || true
}

install_package() {
    local root=$1 deb=$2
    cp "$deb" "$root"/tmp/
    log "apt-get install ./$(basename "$deb")"
    chroot "$root" sh -c "apt-get update -q >/dev/null && cd /tmp &&
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q ./$(basename "$deb")" 2>&1 |
        grep -E '^(Setting up torvane|[0-9]+ upgraded)'
    chroot "$root" dpkg-query -W -f='${Package} ${Version}\nDepends: ${Depends}\n' torvane
}

# The tinyproxy that the package depends on must serve 127.0.0.1:8888 as installed.
check_proxy_config() {
    local conf=$1/etc/tinyproxy/tinyproxy.conf
    log "stock tinyproxy configuration"
    grep -E '^(Port|Listen|Allow) ' "$conf"
    grep -qx 'Port 8888' "$conf" && grep -qx 'Allow 127.0.0.1' "$conf"
    ! grep -E '^Listen ' "$conf" | grep -qv '127.0.0.1'
}

# A range-capable web server for the download, inside the tree, and its file.
prepare_server() {
    local root=$1
    chroot "$root" sh -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y -q nginx-light' \
        >"$(dirname "$root")"/nginx-install.log 2>&1
    mkdir -p "$root"/srv/torvane "$root"/tmp/downloads
    head -c $file_size /dev/urandom >"$root"/srv/torvane/file.bin
    cat >"$root"/etc/torvane-check-nginx.conf <<EOF
daemon off;
error_log stderr;
pid /tmp/torvane-check-nginx.pid;
events {}
http {
    access_log off;
    server {
        listen 127.0.0.1:$server_port;
        root /srv/torvane;
    }
}
EOF
}

xdo() { DISPLAY=$display xdotool "$@"; }

# Types into the focused box over what is there, then moves on with Tab.
type_field() {
    xdo key ctrl+a
    xdo type --delay 5 "$1"
    xdo key Tab
}

# Runs in a private network namespace: a virtual display, the tree's nginx and tinyproxy,
# and torvane driven with xdotool like a person.
drive() {
    local work=$1 root=$1/root pids=()
    ip link set lo up
    local n=90
    while [[ -e /tmp/.X$n-lock ]]; do n=$((n + 1)); done
    display=:$n
    Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >"$work"/xvfb.log 2>&1 &
    pids+=($!)
    trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT
    for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$n ]] && break; sleep 0.1; done

    chroot "$root" nginx -c /etc/torvane-check-nginx.conf >"$work"/nginx.log 2>&1 &
    pids+=($!)
    mkdir -p "$root"/run/tinyproxy "$root"/var/log/tinyproxy
    chroot "$root" chown tinyproxy:tinyproxy /run/tinyproxy /var/log/tinyproxy
    rm -f "$root"/var/log/tinyproxy/tinyproxy.log
    chroot "$root" tinyproxy -d -c /etc/tinyproxy/tinyproxy.conf >"$work"/tinyproxy.out 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/8888) 2>/dev/null && break; sleep 0.1; done

    log "torvane on display $display"
    mkdir -p -m 700 "$root"/tmp/runtime
    chroot "$root" env -i HOME=/root PATH=/usr/bin:/bin LANG=C.UTF-8 DISPLAY="$display" \
        XDG_RUNTIME_DIR=/tmp/runtime torvane >"$work"/torvane.log 2>&1 &
    local torvane=$!
    local window
    window=$(xdo search --sync --onlyvisible --name '多线程下载文件' | head -n 1)
    xdo windowfocus --sync "$window"
    sleep 0.5
    import -display "$display" -window root "$work"/dialog.png
    echo "screenshot of the opened dialog: $work/dialog.png"

    type_field "http://127.0.0.1:$server_port/file.bin"
    type_field /tmp/downloads
    type_field 4
    xdo key space
    local want got=
    want=$(sha256sum <"$root"/srv/torvane/file.bin)
    for _ in $(seq 300); do
        got=$(sha256sum <"$root"/tmp/downloads/file.bin 2>/dev/null || true)
        [[ $got == "$want" ]] && break
        sleep 0.2
    done
    sleep 0.5 # one refresh of the status bar
    import -display "$display" -window root "$work"/downloaded.png
    echo "screenshot after the download: $work/downloaded.png"
    xdo key Escape
    wait "$torvane" || true
    log "requests that went through tinyproxy"
    grep "Request.*127.0.0.1:$server_port" "$root"/var/log/tinyproxy/tinyproxy.log | cut -c 1-120 ||
        { echo "no request went through tinyproxy" >&2; exit 1; }
    [[ $got == "$want" ]] || { echo "the downloaded file differs from the served one" >&2; exit 1; }
    echo "downloaded $file_size bytes through the stock tinyproxy; SHA-256 matches"
}

if [[ ${1:-} == --drive ]]; then
    drive "$2"
    exit 0
fi

deb=$(realpath "${1:-$(ls build/package/torvane_*.deb | head -n 1)}")
work=$(realpath "${2:-$(mktemp -d /tmp/torvane-package-check.XXXXXX)}")
mkdir -p "$work"
bash scripts/deps.sh package-check
lint "$deb" "$work"
make_tree "$work"/root
mount_tree "$work"/root
trap 'unmount_tree "$work"/root' EXIT
install_package "$work"/root "$deb"
check_proxy_config "$work"/root
prepare_server "$work"/root
unshare -n bash "$0" --drive "$work"
