#!/usr/bin/env bash
# Runs a widget test on a real X server (Xvfb) instead of the offscreen platform, where the window
# system's fonts and geometry apply as on an operator's desktop. The test program fails when Qt did
# not come up on that server (PROVIX_TEST_PLATFORM). Inside tests/netns/in-netns.sh the server is
# the namespace's own.
#   under-xvfb.sh PROGRAM [ARG...]
set -euo pipefail

if ! command -v Xvfb >/dev/null; then
    echo "SKIPPED: Xvfb is not installed (scripts/setup.sh installs it)."
    exit 77
fi

work=$(mktemp -d /tmp/provix-xvfb-XXXXXX)
xvfb=
cleanup() {
    if [ -n "$xvfb" ]; then
        kill "$xvfb" 2>/dev/null || true
        wait "$xvfb" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
    sleep 0.1
done
[ -s "$work/display" ] || { echo "FAILED: Xvfb did not start" >&2; exit 1; }

DISPLAY=":$(head -n1 "$work/display")" QT_QPA_PLATFORM=xcb PROVIX_TEST_PLATFORM=xcb "$@"
