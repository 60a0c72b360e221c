#!/usr/bin/env bash
# Checks a Torvane package the way a stranger's machine would see it: lints it, installs it
# with apt into a clean Debian 12 tree (debootstrap --variant=minbase), checks that it
# installs no proxy service, starts the program there on a virtual display and downloads a
# file through the proxy the program brings up itself: nothing listens on 8888 before the
# program starts, 127.0.0.1:8888 alone while it runs, held by the program's keeper, still
# there for a second copy once the first is closed, nothing once both have ended. Then opens it
# under a headless Wayland compositor (weston) as a native Wayland client. Leaves
# screenshots and logs in the work folder. Needs root and the network; takes a few minutes,
# so it is not part of the CI.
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

# The package brings tinyproxy's executable and no service that would open a port.
check_no_proxy_service() {
    local root=$1
    log "no proxy service installed"
    if chroot "$root" dpkg-query -W -f='${Status}\n' tinyproxy 2>/dev/null | grep -q 'ok installed'; then
        echo "the tinyproxy package, with its service, was installed" >&2
        exit 1
    fi
    local units
    units=$(ls "$root"/lib/systemd/system/tinyproxy* "$root"/etc/init.d/tinyproxy 2>/dev/null || true)
    [[ -z $units ]] || { echo "a tinyproxy service was installed: $units" >&2; exit 1; }
    chroot "$root" dpkg-query -W -f='${Package} ${Version}\n' tinyproxy-bin
    grep -E '^(Port|Listen|Allow) ' "$root"/usr/share/torvane/tinyproxy.conf
}

# A range-capable web server for the download, inside the tree, and its file.
prepare_server() {
    local root=$1
    chroot "$root" sh -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y -q nginx-light weston' \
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
        # Slow enough to see the proxy's connections while the download runs.
        limit_rate 1m;
    }
}
EOF
}

xdo() { DISPLAY=$display xdotool "$@"; }

# Starts a copy of torvane in the tree, its output going to the log given; $! is its pid.
start_torvane() {
    chroot "$root" env -i HOME=/root PATH=/usr/bin:/bin LANG=C.UTF-8 DISPLAY="$display" \
        XDG_RUNTIME_DIR=/tmp/runtime torvane >"$1" 2>&1 &
    pids+=($!)
}

# The dialog of the copy with the pid given.
window_of() { xdo search --sync --all --onlyvisible --pid "$1" --name '多线程下载文件' | head -n 1; }

# Types into the focused box over what is there, then moves on with Tab.
type_field() {
    xdo key ctrl+a
    xdo type --delay 5 "$1"
    xdo key Tab
}

# The local addresses listening on port 8888, one a line.
listeners_8888() { ss -ltnH 'sport = :8888' | awk '{print $4}'; }

# The names of the processes with a connection open to the web server, one a line.
server_peers() {
    { ss -tnpH state established "( dport = :$server_port )" | grep -o 'users:(("[^"]*"' || true; } |
        cut -d'"' -f2 | sort -u
}

fail() {
    echo "$*" >&2
    exit 1
}

# Runs in a private network namespace: a virtual display, the tree's nginx, and torvane
# driven with xdotool like a person; no proxy is started here but the program's own.
drive() {
    local work=$1 root=$1/root
    pids=() # global: the exit trap needs them after this function has gone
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

    log "before torvane starts: listening on 8888"
    local before
    before=$(listeners_8888)
    echo "${before:-nothing}"
    [[ -z $before ]] || fail "something listens on 8888 before torvane starts"

    log "two copies of torvane on display $display"
    mkdir -p -m 700 "$root"/tmp/runtime
    local first second window first_window
    start_torvane "$work"/torvane-first.log
    first=$!
    first_window=$(window_of "$first")
    start_torvane "$work"/torvane.log
    second=$!
    window=$(window_of "$second")
    xdo windowfocus --sync "$window"
    sleep 0.5
    import -display "$display" -window root "$work"/dialog.png
    echo "screenshot of the opened dialog: $work/dialog.png"

    log "while torvane runs: listening on 8888"
    local during
    during=$(listeners_8888)
    echo "${during:-nothing}"
    ss -ltnpH 'sport = :8888'
    [[ -n $during ]] || fail "nothing listens on 8888 while torvane runs"
    [[ -z $(grep -vx '127.0.0.1:8888' <<<"$during") ]] || fail "8888 listens beyond 127.0.0.1"
    local proxy_pid keeper_pid
    proxy_pid=$(ss -ltnpH 'sport = :8888' | grep -o 'pid=[0-9]*' | head -n 1 | cut -d= -f2)
    [[ $(ps -o comm= -p "$proxy_pid") == tinyproxy ]] || fail "torvane started no tinyproxy"
    keeper_pid=$(ps -o ppid= -p "$proxy_pid" | tr -d ' ')
    [[ $(ps -o args= -p "$keeper_pid") == /usr/libexec/torvane/torvane-proxy-keeper* ]] ||
        fail "tinyproxy $proxy_pid is not held by the program's keeper"
    echo "tinyproxy $proxy_pid, held by torvane-proxy-keeper $keeper_pid"

    log "the first copy closed: the second downloads"
    xdo windowfocus --sync "$first_window"
    xdo key Escape
    wait "$first" || true
    xdo windowfocus --sync "$window"
    [[ -n $(listeners_8888) ]] || fail "the proxy ended with the first copy"
    local torvane=$second
    type_field "http://127.0.0.1:$server_port/file.bin"
    type_field /tmp/downloads
    type_field 4
    xdo key space
    local want got= peers=
    want=$(sha256sum <"$root"/srv/torvane/file.bin)
    for _ in $(seq 300); do
        peers+=$(server_peers)$'\n'
        got=$(sha256sum <"$root"/tmp/downloads/file.bin 2>/dev/null || true)
        [[ $got == "$want" ]] && break
        sleep 0.2
    done
    sleep 0.5 # one refresh of the status bar
    import -display "$display" -window root "$work"/downloaded.png
    echo "screenshot after the download: $work/downloaded.png"
    xdo key Escape
    wait "$torvane" || true

    log "processes seen connected to the web server during the download"
    peers=$(sort -u <<<"$peers" | sed '/^$/d')
    echo "${peers:-none}"
    [[ $peers == tinyproxy ]] || fail "the download did not go through the program's tinyproxy alone"
    [[ $got == "$want" ]] || fail "the downloaded file differs from the served one"
    echo "downloaded $file_size bytes through the program's own tinyproxy; SHA-256 matches"

    log "after torvane has ended: listening on 8888"
    local after=
    for _ in $(seq 50); do
        after=$(listeners_8888)
        [[ -z $after ]] && break
        sleep 0.1
    done
    echo "${after:-nothing}"
    [[ -z $after ]] || fail "8888 still listens after torvane has ended"

    drive_wayland "$work"
}

# The program as a native Wayland client of a headless weston: it must come up and stay up
# (Qt ends the program at once when its platform plugin cannot connect).
drive_wayland() {
    local work=$1 root=$1/root
    log "torvane under a headless weston (QT_QPA_PLATFORM=wayland)"
    mkdir -p -m 700 "$root"/tmp/wayland
    chroot "$root" env -i HOME=/root PATH=/usr/bin:/bin XDG_RUNTIME_DIR=/tmp/wayland \
        weston --backend=headless-backend.so --use-pixman --socket=wayland-torvane --debug \
        >"$work"/weston.log 2>&1 &
    local weston=$!
    pids+=("$weston")
    for _ in $(seq 50); do [[ -e $root/tmp/wayland/wayland-torvane ]] && break; sleep 0.1; done
    [[ -e $root/tmp/wayland/wayland-torvane ]] || { cat "$work"/weston.log >&2; fail "weston did not start"; }
    chroot "$root" env -i HOME=/root PATH=/usr/bin:/bin LANG=C.UTF-8 QT_QPA_PLATFORM=wayland \
        WAYLAND_DISPLAY=wayland-torvane XDG_RUNTIME_DIR=/tmp/wayland torvane \
        >"$work"/torvane-wayland.log 2>&1 &
    local torvane=$!
    pids+=("$torvane")
    sleep 3
    kill -0 "$torvane" 2>/dev/null || { cat "$work"/torvane-wayland.log >&2; fail "torvane did not stay up under weston"; }
    echo "torvane $torvane is up under weston after 3 s"
    # --debug lets weston-screenshooter ask; --use-pixman gives it pixels to capture.
    rm -f "$root"/tmp/wayland-screenshot-*.png
    if chroot "$root" env -i PATH=/usr/bin:/bin XDG_RUNTIME_DIR=/tmp/wayland \
        WAYLAND_DISPLAY=wayland-torvane sh -c 'cd /tmp && timeout 20 weston-screenshooter' \
        >/dev/null 2>&1; then
        local shot
        shot=$(ls -t "$root"/tmp/wayland-screenshot-*.png 2>/dev/null | head -n 1)
        [[ -n $shot ]] && cp "$shot" "$work"/wayland.png && echo "screenshot under weston: $work/wayland.png"
    else
        echo "no screenshot under weston (weston-screenshooter failed)"
    fi
    kill "$torvane" "$weston" 2>/dev/null || true
    wait "$torvane" "$weston" 2>/dev/null || true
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
check_no_proxy_service "$work"/root
prepare_server "$work"/root
unshare -n bash "$0" --drive "$work"
