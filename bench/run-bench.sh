#!/usr/bin/env bash
# Runs the benchmarks built in the given build folder (default: build); each prints its figures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)

if [ -x "$build/bench/devsim_bench" ]; then
    # Raw frames only inside a private namespace; without root the wrapper says why and exits 77.
    status=0
    PROVIX_DEVSIM="$build/provix/devsim" "$root/tests/netns/in-netns.sh" "$build/bench/devsim_bench" || status=$?
    [ "$status" -eq 0 ] || [ "$status" -eq 77 ] || exit "$status"
fi

# The TFTP peer of the side-by-side figures: Debian's atftp client and tftpd-hpa server, unpacked
# into the build folder rather than installed, so no server ever starts as a system service; the
# benchmark runs it inside its own namespaces only.
tftp_root="$build/bench/tftp-root"
unpack_tftp() {
    local debs="$build/bench/tftp-debs"
    rm -rf "$debs" && mkdir -p "$debs" && (cd "$debs" && apt-get download atftp tftpd-hpa libwrap0) &&
        for deb in "$debs"/*.deb; do dpkg-deb -x "$deb" "$tftp_root"; done
}
if [ ! -x "$tftp_root/usr/bin/atftp" ] || [ ! -x "$tftp_root/usr/sbin/in.tftpd" ]; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    unpack_tftp 2>/dev/null || { $sudo apt-get update -qq && unpack_tftp; } ||
        echo "run-bench: atftp and tftpd-hpa could not be fetched; the TFTP figures are left out"
fi

if [ -x "$build/bench/transfer_bench" ] && [ "$(id -u)" -eq 0 ]; then
    # The helper rounds run the engine as an ordinary user through a copy of the capture helper
    # beside the benchmark, with the capabilities ./run grants the one in build/provix/.
    install -m 0755 "$build/provix/provix-capture" "$build/bench/provix-capture"
    install -m 0755 "$build/provix/provixctl" "$build/bench/provixctl"
    setcap cap_net_raw,cap_net_admin+ep "$build/bench/provix-capture" ||
        echo "run-bench: setcap failed; the helper rounds will say why"
fi
if [ -x "$build/bench/transfer_bench" ]; then
    # The engine's discovery and transfer figures; the table is printed, the figures kept as JSON.
    status=0
    PROVIX_DEVSIM="$build/provix/devsim" PROVIX_CTL="$build/provix/provixctl" PROVIX_CTL_HELPER="$build/bench/provixctl" PROVIX_TFTP_ROOT="$tftp_root" \
        "$root/tests/netns/in-netns.sh" "$build/bench/transfer_bench" \
        --json "$build/bench/transfer-bench.json" || status=$?
    [ "$status" -eq 0 ] || [ "$status" -eq 77 ] || exit "$status"
fi

if [ -x "$build/bench/sheet_bench" ]; then
    # The batch sheet's read, check and personalisation of 1000 devices.
    "$build/bench/sheet_bench" "$build/provix/ExcelTemplate/Template.xlsx"
fi
