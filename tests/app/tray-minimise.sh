#!/usr/bin/env bash
# The real program on a virtual display whose tray host is trayer, in a private network lab with the
# device emulator, driven with xdotool as an operator's mouse would: scan, minimise to the tray, open
# the tray menu (the window stays in the tray), bring the window back by a double click on the tray
# icon and again by a second start of the program, bring it out from under another window with a
# right click on the tray icon, and exit through the tray menu and its question.
#   tray-minimise.sh STAGE_DIR DEVSIM
set -euo pipefail
stage=$1
devsim=$2

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIPPED: the tray test runs the program in a private network namespace (unshare --net), which needs root."
    exit 77
fi
for tool in Xvfb trayer xdotool; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIPPED: $tool is not installed (scripts/setup.sh installs it)."
        exit 77
    fi
done
if [ "${PROVIX_TRAY_INSIDE:-}" != 1 ]; then
    export PROVIX_TRAY_INSIDE=1
    exec unshare --net -- "$0" "$@"
fi

work=$(mktemp -d /tmp/provix-tray-XXXXXX)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAILED: $*" >&2
    echo "--- program output:" >&2
    cat "$work/output.txt" >&2 2>/dev/null || true
    exit 1
}

# Polls `command...` every 0.2 s until it succeeds or `seconds` have passed; only keeps a fault from
# hanging the suite.
wait_for() {
    local seconds=$1
    shift
    local tries=$((seconds * 5))
    until "$@"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.2
    done
}

# The program's visible window of the given size, if any.
window_of_size() {
    local want=$1 id
    for id in $(xdotool search --onlyvisible --class provix 2>/dev/null); do
        if xdotool getwindowgeometry "$id" 2>/dev/null | grep -q "Geometry: $want\$"; then
            echo "$id"
            return 0
        fi
    done
    return 1
}
main_window_shown() { window_of_size 817x540 >/dev/null; }
# True when window $1 is stacked above window $2 (xwininfo lists the root's children topmost first;
# there is no window manager to reparent them).
stacked_above() {
    local upper=$(printf '0x%x' "$1") lower=$(printf '0x%x' "$2") first
    first=$(xwininfo -root -children | awk '$1 ~ /^0x/ {print $1}' | grep -m1 -x -e "$upper" -e "$lower")
    [ "$first" = "$upper" ]
}
main_window_hidden() { ! main_window_shown; }
program_alive() { kill -0 "$program" 2>/dev/null; }

# Clicks at a point of a window, given relative to its top-left corner.
click_in() {
    local id=$1 x=$2 y=$3 button=${4:-1} repeat=${5:-1}
    eval "$(xdotool getwindowgeometry --shell "$id")"
    xdotool mousemove --sync $((X + x)) $((Y + y)) click --repeat "$repeat" --delay 80 "$button"
}

# A private copy of the program's folder, so that its database, log and lock are the test's own.
mkdir -p "$work/provix" "$work/run"
chmod 700 "$work/run"
cp "$stage/provix" "$work/provix/"
cp -r "$stage/Setting.ini" "$stage/Skin" "$stage/Languages" "$stage/IniTemplate" "$work/provix/"

# The display and its tray host. The display is reached through its socket file, which this
# namespace sees; -displayfd picks a number no other display uses.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.txt" 2>&1 &
pids+=($!)
wait_for 30 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"
unset DBUS_SESSION_BUS_ADDRESS  # the tray icon then lives in trayer's XEMBED tray
trayer --edge top --align right --widthtype pixel --width 64 --heighttype pixel --height 32 \
    --transparent false >"$work/trayer.txt" 2>&1 &
pids+=($!)
wait_for 30 eval "xdotool search --onlyvisible --class trayer >/dev/null" || fail "trayer did not show its tray"

# The lab: the program's only adapter is provix0; the emulator serves the far end in a namespace of
# its own.
ip link set lo up
unshare --net -- sh -c '
    until ip link show provix1 >/dev/null 2>&1; do sleep 0.1; done
    ip link set lo up
    ip link set provix1 up
    exec "$0" --interface provix1 --devices 3
' "$devsim" >"$work/devsim.txt" 2>&1 &
peer=$!
pids+=("$peer")
own_ns=$(readlink /proc/self/ns/net)
wait_for 10 sh -c "[ \"\$(readlink /proc/$peer/ns/net)\" != '$own_ns' ]" || fail "the emulator's namespace"
ip link add provix0 type veth peer name provix1 netns "$peer"
sysctl -qw net.ipv6.conf.provix0.disable_ipv6=1 2>/dev/null || true
ip link set provix0 up
wait_for 20 grep -q '^ready' "$work/devsim.txt" || fail "the device emulator did not start"

cd "$work/provix"
XDG_RUNTIME_DIR="$work/run" HOME="$work" QT_QPA_PLATFORM=xcb ./provix >"$work/output.txt" 2>&1 &
program=$!
pids+=("$program")
wait_for 60 main_window_shown || fail "the main window did not appear"
main=$(window_of_size 817x540)

# "Scan Devices"; the devices screen, which has the minimise button, follows when the scan ends.
# Until then a click where that button will be meets only the adapter screen's background.
click_in "$main" 409 320
minimised() {
    program_alive || return 0
    main_window_hidden && return 0
    click_in "$main" 771 24
    return 1
}
wait_for 60 minimised || fail "the window was never minimised to the tray"
program_alive || fail "the program ended when its window was minimised to the tray"
[ -e "$work/provix/data.db" ] || fail "the results database is gone"
echo "minimised: the window is hidden and the program runs"

# The tray icon is the program's only small visible window (trayer embeds it).
icon=""
for id in $(xdotool search --onlyvisible --class provix 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
    if [ "${WIDTH:-0}" -ge 8 ] && [ "$WIDTH" -le 64 ] && [ "$HEIGHT" -ge 8 ] && [ "$HEIGHT" -le 64 ]; then
        icon=$id
    fi
done
[ -n "$icon" ] || fail "no tray icon of the program in trayer"

# The tray menu is any other visible window of the program.
menu_shown() {
    local id
    for id in $(xdotool search --onlyvisible --class provix 2>/dev/null); do
        [ "$id" = "$icon" ] || [ "$id" = "$main" ] || return 0
    done
    return 1
}
menu_closed() { ! menu_shown; }

# A right click opens the tray menu and leaves a window hidden to the tray where it is.
click_in "$icon" 8 8 3
wait_for 20 menu_shown || fail "the tray menu did not open"
sleep 0.5
main_window_hidden || fail "a right click on the tray icon showed the window hidden to the tray"
xdotool key Escape
wait_for 20 menu_closed || fail "the tray menu did not close on Escape"
echo "tray menu over a window hidden to the tray"

click_in "$icon" 8 8 1 2
wait_for 20 main_window_shown || fail "a double click on the tray icon did not bring the window back"
program_alive || fail "the program ended while it was restored"
echo "restored through the tray icon"

# A second start while the window is in the tray brings it back and ends by itself; one program runs.
wait_for 60 minimised || fail "the window was not minimised to the tray again"
second_status=0
XDG_RUNTIME_DIR="$work/run" HOME="$work" QT_QPA_PLATFORM=xcb timeout 60 ./provix >"$work/second.txt" 2>&1 ||
    second_status=$?
[ "$second_status" -eq 0 ] || fail "the second start ended with status $second_status"
wait_for 20 main_window_shown || fail "a second start did not bring the window back from the tray"
program_alive || fail "the running program ended at the second start"
echo "a second start brought the window back from the tray"

# Another program's window over the main window (clear of the tray): a right click on the tray icon
# brings the main window to the foreground, above it and with the input focus, and opens the menu.
xmessage -name lab-cover -geometry 1100x700+0+60 "another program" >"$work/cover.txt" 2>&1 &
pids+=($!)
cover_shown() { cover=$(xdotool search --onlyvisible --classname '^lab-cover$' 2>/dev/null | head -n1) && [ -n "$cover" ]; }
wait_for 20 cover_shown || fail "the covering window did not appear"
xdotool windowfocus --sync "$cover"
stacked_above "$cover" "$main" || fail "the covering window is not above the main window"
click_in "$icon" 8 8 3
wait_for 20 menu_shown || fail "the tray menu did not open"
main_on_top() { stacked_above "$main" "$cover" && [ "$(xdotool getwindowfocus)" = "$main" ]; }
wait_for 10 main_on_top || fail "a right click on the tray icon did not bring the window to the foreground"
echo "a right click on the tray icon brought the window to the foreground and opened the menu"

# The tray menu's "Exit" (its second item) asks "Are you sure close program?"; OK ends the program.
xdotool key Down Down Return
wait_for 20 window_of_size 415x162 >/dev/null || fail "the exit question did not appear"
program_alive || fail "the program ended before the exit question was answered"
note=$(window_of_size 415x162)
click_in "$note" 365 141
status=0
for _ in $(seq 100); do
    program_alive || break
    sleep 0.2
done
program_alive && fail "the program did not end after OK"
wait "$program" || status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status"
[ ! -e "$work/provix/data.db" ] || fail "data.db left behind"
echo "ended through the tray menu's exit question"
