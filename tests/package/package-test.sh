#!/usr/bin/env bash
# The Debian package end to end, as root: build it, check it (lintian, desktop-file-validate,
# appstreamcli), install it, use it as two fresh users inside a private network namespace served by
# the device emulator, then reinstall, upgrade, remove and purge it; the purge leaves a group provix
# that the package did not make or that a user still has as primary group. Whatever happens, the trap
# purges the package and removes the users, the group and the files the test made.
#   package-test.sh BUILD_DIR
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIPPED: installing the package and making users needs root."
    exit 77
fi

source_dir=$(cd "$(dirname "$0")/../.." && pwd)

fail() {
    echo "FAILED: $*" >&2
    exit 1
}
step() { echo "== $*"; }
# True while dpkg knows the package in any state but "not installed".
known_to_dpkg() {
    local status
    status=$(dpkg-query -W -f='${Status}' provix 2>/dev/null) || return 1
    [ -n "$status" ] && [[ $status != *not-installed ]]
}

# ---------------------------------------------------------------------------------------------
# Inside the private namespace: the emulator on the far end of a veth pair, the users' runs.
# ---------------------------------------------------------------------------------------------
# Runs a command as a user of the test, with a clean environment and no inherited capability. Its
# runtime folder is one of the test's own: without one, Qt and the instance lock fall back to
# /tmp/runtime-USER and /tmp/provix-UID, which would outlive the test.
as_user() {
    local user=$1
    shift
    local home runtime
    home=$(getent passwd "$user" | cut -d: -f6)
    runtime=$work/runtime-$user
    if [ ! -d "$runtime" ]; then
        install -d -m 700 -o "$user" -g "$(id -gn "$user")" "$runtime"
    fi
    setpriv --reuid="$user" --regid="$user" --init-groups --inh-caps=-all \
        env -i HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/bin:/bin LANG=C.UTF-8 \
        XDG_RUNTIME_DIR="$runtime" "$@"
}

inside() {
    local member=$1 outsider=$2 work=$3
    local devsim=$build_dir/provix/devsim
    ip link set lo up
    # The emulator gets a namespace of its own, so that the programs see one adapter: provix0.
    unshare --net -- setpriv --pdeathsig TERM -- sh -c '
        until ip link show provix1 >/dev/null 2>&1; do sleep 0.1; done
        ip link set lo up
        ip link set provix1 up
        exec "$0" --interface provix1 --devices 6
    ' "$devsim" >"$work/devsim.log" 2>&1 &
    peer=$!
    trap 'kill "$peer" 2>/dev/null || true; kill "${xvfb:-}" 2>/dev/null || true' EXIT
    local own_ns
    own_ns=$(readlink /proc/self/ns/net)
    until [ "$(readlink "/proc/$peer/ns/net" 2>/dev/null)" != "$own_ns" ]; do sleep 0.05; done
    ip link add provix0 type veth peer name provix1 netns "$peer"
    sysctl -qw net.ipv6.conf.provix0.disable_ipv6=1 2>/dev/null || true
    ip link set provix0 up
    local waited=0
    until grep -q '^ready' "$work/devsim.log"; do
        kill -0 "$peer" 2>/dev/null && [ $waited -lt 100 ] || fail "the emulator did not start: $(cat "$work/devsim.log")"
        sleep 0.1
        waited=$((waited + 1))
    done

    local member_home outsider_home
    member_home=$(getent passwd "$member" | cut -d: -f6)
    outsider_home=$(getent passwd "$outsider" | cut -d: -f6)

    step "a member of the group provix scans through the installed helper"
    local status=0
    as_user "$member" provixctl scan --adapter provix0 >"$work/scan.out" 2>"$work/scan.err" || status=$?
    cat "$work/scan.out" "$work/scan.err"
    [ $status -eq 0 ] || fail "provixctl scan as $member exited $status"
    [ "$(grep -cE '^([0-9A-F]{2}:){5}[0-9A-F]{2}'$'\t' "$work/scan.out")" -eq 6 ] ||
        fail "the scan did not list the emulator's 6 devices"

    local data=$member_home/.local/share/provix
    step "a user outside the group is told to ask for it"
    status=0
    as_user "$outsider" provixctl scan --adapter provix0 >"$work/outsider.out" 2>"$work/outsider.err" || status=$?
    cat "$work/outsider.err"
    [ $status -eq 2 ] || fail "provixctl scan as $outsider exited $status, not 2"
    grep -q "group provix" "$work/outsider.err" || fail "the message does not name the group provix"

    step "the desktop program from the menu entry's Exec line comes up and ends on a stop signal"
    local exec_line
    exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/provix.desktop | sed 's/ *%[fFuUick]//g')
    [ -n "$exec_line" ] || fail "the desktop entry has no Exec line"
    local display=:$((200 + $$ % 50))
    Xvfb "$display" -screen 0 1100x700x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 50); do
        [ -S "/tmp/.X11-unix/X${display#:}" ] && break
        sleep 0.1
    done
    # The shell execs the program, so the process id it writes is the program's.
    status=0
    # shellcheck disable=SC2016
    as_user "$member" DISPLAY="$display" QT_QPA_PLATFORM=xcb \
        sh -c 'echo $$ >"$0"; exec '"$exec_line" "$member_home/desktop.pid" >"$work/desktop.log" 2>&1 &
    local desktop_shell=$! waited=0
    until [ -e "$data/data.db" ]; do
        kill -0 "$desktop_shell" 2>/dev/null && [ $waited -lt 600 ] ||
            fail "the desktop program made no results store: $(tail -5 "$work/desktop.log")"
        sleep 0.1
        waited=$((waited + 1))
    done
    kill -TERM "$(cat "$member_home/desktop.pid")"
    wait "$desktop_shell" || status=$?
    [ $status -eq 0 ] || fail "the desktop program exited $status after SIGTERM: $(tail -5 "$work/desktop.log")"
    [ ! -e "$data/data.db" ] || fail "the desktop program left its results store behind in $data"

    step "the same program with the screenshot tour, on the installed files, scans and shows the grid"
    # The package does not ship the tour: the build's copy runs from a prefix whose share/ is the
    # installed one, so it reads the installed resources and captures through the installed helper.
    local tour=$work/tour
    mkdir -p "$tour/bin"
    ln -s /usr/share "$tour/share"
    install -m 755 "$build_dir/provix/provix-screenshots" "$tour/bin/"
    local shots=$member_home/shots
    # It walks the screens (scan, grid, an anti-theft command, a customization) and ends after the
    # last picture.
    as_user "$member" DISPLAY="$display" QT_QPA_PLATFORM=xcb PROVIX_SCREENSHOTS="$shots" \
        timeout 240 "$tour/bin/provix-screenshots" >"$work/tour.log" 2>&1 || status=$?
    kill "$xvfb" 2>/dev/null || true
    grep 'screenshots:' "$work/tour.log" || true
    [ $status -eq 0 ] || fail "the screenshot tour exited $status: $(tail -5 "$work/tour.log")"
    [ -s "$shots/devices-screen.png" ] || fail "the screenshot tour did not show the devices' grid"
    [ -d "$data/Log/$(date +%Y-%m-%d)" ] || fail "the desktop program's daily log is not in $data/Log"
    [ ! -e "$data/data.db" ] || fail "the results store was left behind in $data"
    # The installed skin was found: no control fell back to its plain look.
    ! grep -q "skin images missing" "$data/provix.log" 2>/dev/null || fail "$(grep "skin images missing" "$data/provix.log")"

    step "nothing of the users' runs is under /usr"
    local stray
    stray=$(find /usr -xdev \( -user "$member" -o -user "$outsider" \) -print)
    local installed=()
    for path in /usr/share/provix /usr/lib/provix /usr/bin/provix /usr/bin/provixctl; do
        [ -e "$path" ] && installed+=("$path")
    done
    stray+=$(find "${installed[@]}" -newer "$work/marker" -print)
    [ -z "$stray" ] || fail "written under /usr: $stray"
    [ -z "$(ls -A "$outsider_home/.local/share/provix/Log" 2>/dev/null)" ] || fail "the outsider's run logged devices"
}

if [ "${1:-}" = --inside ]; then
    build_dir=$2
    inside "$3" "$4" "$5"
    exit 0
fi
build_dir=$(cd "${1:?usage: package-test.sh BUILD_DIR}" && pwd)

# ---------------------------------------------------------------------------------------------
# Outside: build, check, install, the namespace part, reinstall, upgrade, remove, purge.
# ---------------------------------------------------------------------------------------------
if known_to_dpkg; then
    fail "provix is installed already; this test installs and purges its own package only"
fi

work=$(mktemp -d /tmp/provix-package-test-XXXXXX)
chmod 755 "$work"
member=pxm$$
outsider=pxo$$
made_users=()
cleanup() {
    local status=$?
    set +e
    if known_to_dpkg; then
        DEBIAN_FRONTEND=noninteractive apt-get purge -y provix >/dev/null 2>&1
    fi
    for user in "${made_users[@]}"; do
        userdel -r -f "$user" >/dev/null 2>&1
    done
    [ -n "${installed_here:-}" ] && getent group provix >/dev/null && groupdel provix
    rm -rf "$work"
    exit $status
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

step "build the package"
source "$source_dir/scripts/setup.sh"
provix_setup_package >/dev/null
deb=$(PROVIX_BUILD_DIR="$build_dir" "$source_dir/scripts/package.sh" "$work" 2>"$work/package.log") ||
    fail "scripts/package.sh: $(tail -20 "$work/package.log")"
echo "$deb"
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
dpkg-deb --contents "$deb" >"$work/contents"
awk '{print $1, $2, $6}' "$work/contents"
has_helper=0
grep -q ' \./usr/lib/provix/provix-capture$' "$work/contents" && has_helper=1
! grep -q 'provix-screenshots' "$work/contents" || fail "the package ships the screenshot tour"

step "lintian"
lintian "$deb" >"$work/lintian.log" 2>&1 || true
cat "$work/lintian.log"
! grep -q '^E: ' "$work/lintian.log" || fail "lintian reports errors"
# Each warning left is explained in the README.
for tag in $(sed -n 's/^W: provix[^:]*: \([a-z0-9-]*\).*/\1/p' "$work/lintian.log" | sort -u); do
    grep -q -- "$tag" "$source_dir/README.md" || fail "lintian warning $tag is not explained in the README"
done

step "install"
before_groups=$(getent group provix || true)
[ -z "$before_groups" ] || fail "a group provix exists before the installation"
installed_here=1
DEBIAN_FRONTEND=noninteractive apt-get install -y "$deb" >"$work/install.log" 2>&1 ||
    fail "apt-get install: $(tail -20 "$work/install.log")"
grep '^provix:' "$work/install.log" || true
getent group provix >/dev/null || fail "the installation made no group provix"

step "desktop-file-validate and appstreamcli"
desktop-file-validate /usr/share/applications/provix.desktop || fail "desktop-file-validate"
metainfo=$(dpkg-query -L provix | grep "^/usr/share/metainfo/.*\.metainfo\.xml$")
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
man -l /usr/share/man/man1/provixctl.1.gz >/dev/null || fail "man provixctl"

helper=/usr/lib/provix/provix-capture
check_helper() {
    [ "$(stat -c '%U:%G %a' "$helper")" = "root:provix 750" ] || fail "$helper is $(stat -c '%U:%G %a' "$helper")"
    getcap "$helper" | grep -q 'cap_net_admin,cap_net_raw=ep' || fail "$helper lacks its capabilities"
    [ "$(dpkg-statoverride --list "$helper" | wc -l)" -eq 1 ] || fail "not one owner override for $helper"
}
if [ $has_helper -eq 1 ]; then
    check_helper
else
    echo "SKIPPED PART: this build has no capture helper (provix-capture); its mode, group and capabilities are not checked"
fi

made_users+=("$member")
useradd --create-home --shell /bin/bash --groups provix "$member"
made_users+=("$outsider")
useradd --create-home --shell /bin/bash "$outsider"
touch "$work/marker"

step "provixctl template save writes into the member's data folder"
as_user "$member" provixctl template save office --acname hq-ac || fail "template save"
member_data=$(getent passwd "$member" | cut -d: -f6)/.local/share/provix
grep -q '^\[office\]' "$member_data/IniTemplate/Config.ini" || fail "no template in $member_data/IniTemplate/Config.ini"
[ "$(stat -c %U "$member_data/IniTemplate/Config.ini")" = "$member" ] || fail "the template file is not $member's"

if [ $has_helper -eq 1 ]; then
    unshare --net -- "$0" --inside "$build_dir" "$member" "$outsider" "$work"
else
    echo "SKIPPED PART: without the capture helper an ordinary user cannot scan; the scans as users, the group message and the desktop run are not tried"
fi

step "the users' runs left nothing in /tmp"
left=$(find /tmp -mindepth 1 -maxdepth 1 \( -user "$member" -o -user "$outsider" \) -print)
[ -z "$left" ] || fail "left in /tmp by the users' runs: $left"

step "reinstall and upgrade keep one override and the capabilities"
DEBIAN_FRONTEND=noninteractive apt-get install --reinstall -y "$deb" >"$work/reinstall.log" 2>&1 ||
    fail "apt-get install --reinstall: $(tail -20 "$work/reinstall.log")"
[ $has_helper -eq 0 ] || check_helper
version=$(dpkg-deb --field "$deb" Version)
dpkg-deb --raw-extract "$deb" "$work/next"
sed -i "s/^Version: .*/Version: $version+1/" "$work/next/DEBIAN/control"
dpkg-deb --root-owner-group --build "$work/next" "$work/provix_next.deb" >/dev/null
DEBIAN_FRONTEND=noninteractive apt-get install -y "$work/provix_next.deb" >"$work/upgrade.log" 2>&1 ||
    fail "the upgrade: $(tail -20 "$work/upgrade.log")"
[ "$(dpkg-query -W -f='${Version}' provix)" = "$version+1" ] || fail "the upgrade did not take"
[ $has_helper -eq 0 ] || check_helper

step "remove, then purge"
dpkg-query -L provix | sort >"$work/files"
DEBIAN_FRONTEND=noninteractive apt-get remove -y provix >/dev/null 2>&1 || fail "apt-get remove"
while IFS= read -r path; do
    [ -d "$path" ] && [ ! -L "$path" ] && continue
    [ ! -e "$path" ] && [ ! -L "$path" ] || fail "$path is left after the removal"
done <"$work/files"
for folder in /usr/share/provix /usr/lib/provix /usr/share/doc/provix; do
    [ ! -e "$folder" ] || fail "$folder is left after the removal"
done
[ -z "$(dpkg-statoverride --list "$helper")" ] || fail "the owner override of $helper is left"
DEBIAN_FRONTEND=noninteractive apt-get purge -y provix >/dev/null 2>&1 || fail "apt-get purge"
! getent group provix >/dev/null || fail "the purge left the group provix"
! known_to_dpkg || fail "provix is still known to dpkg"
grep -q '^\[office\]' "$member_data/IniTemplate/Config.ini" || fail "the purge took the user's data"
[ ! -e /var/lib/provix ] || fail "the purge left /var/lib/provix"

# purge_keeps_group WHY: installs and purges the package, which must leave the group provix alone.
purge_keeps_group() {
    DEBIAN_FRONTEND=noninteractive apt-get install -y "$deb" >"$work/install-again.log" 2>&1 ||
        fail "apt-get install ($1): $(tail -20 "$work/install-again.log")"
    DEBIAN_FRONTEND=noninteractive apt-get purge -y provix >"$work/purge-again.log" 2>&1 ||
        fail "the purge failed ($1): $(tail -20 "$work/purge-again.log")"
    ! known_to_dpkg || fail "provix is still known to dpkg ($1)"
    getent group provix >/dev/null || fail "the purge removed the group provix ($1)"
}

step "a group provix that was there before the package outlives its purge"
groupadd --system provix
purge_keeps_group "the group was there before"
groupdel provix

step "a group provix that is a user's primary group does not fail the purge"
primary=pxp$$
installed_here=1
DEBIAN_FRONTEND=noninteractive apt-get install -y "$deb" >"$work/install-primary.log" 2>&1 ||
    fail "apt-get install: $(tail -20 "$work/install-primary.log")"
useradd -g provix -M -s /usr/sbin/nologin "$primary"
made_users+=("$primary")
DEBIAN_FRONTEND=noninteractive apt-get purge -y provix >"$work/purge-primary.log" 2>&1 ||
    fail "the purge failed on a group in use: $(tail -20 "$work/purge-primary.log")"
grep -q 'the group provix is still in use' "$work/purge-primary.log" || fail "the purge did not say why the group stays"
getent group provix >/dev/null || fail "a group in use vanished"
userdel "$primary"
groupdel provix
echo "package test: passed"
