#!/usr/bin/env bash
# Installs what building, testing and running Provix need on a fresh Debian machine.
# Sourced by ./run and ./test; does nothing when everything is already there.
set -euo pipefail

PROVIX_PACKAGES=(
    cmake g++ ninja-build pkg-config ccache
    libpcap-dev libsqlite3-dev libzip-dev zipcmp zipmerge ziptool libpugixml-dev libssl-dev
    qt6-base-dev qt6-image-formats-plugins fonts-wqy-microhei
    libgtest-dev libgmock-dev googletest
    iproute2 libcap2-bin util-linux
    xvfb xauth x11-utils imagemagick trayer xdotool
)

# Only the tests need these: LibreOffice saves the batch sheets the tests read back, as an operator's
# edit would. Tests that need it say so and skip when it is missing; ./run never installs it.
PROVIX_TEST_PACKAGES=(libreoffice-calc)

provix_setup() {
    provix_install "${PROVIX_PACKAGES[@]}"
}

provix_setup_tests() {
    provix_install "${PROVIX_TEST_PACKAGES[@]}" "${PROVIX_PACKAGE_PACKAGES[@]}"
}

# scripts/package.sh and its test: the tools that build the Debian package and check it.
PROVIX_PACKAGE_PACKAGES=(dpkg-dev lintian desktop-file-utils appstream man-db bsdextrautils bash-completion)
PROVIX_MAINTAINER=${PROVIX_MAINTAINER:-"Provix maintainers <maintainers@provix.example.org>"}

provix_setup_package() {
    provix_install "${PROVIX_PACKAGE_PACKAGES[@]}"
}

# provix_install PACKAGE...: installs those not installed yet.
provix_install() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}

# The fuzz harnesses need clang and its libFuzzer runtime (only recommended by Debian's clang, so
# named here); only CI and scripts/fuzz.sh install them.
PROVIX_FUZZ_PACKAGES=(clang libclang-rt-14-dev)

provix_setup_fuzz() {
    provix_install "${PROVIX_FUZZ_PACKAGES[@]}"
}

# provix_build DIR [cmake options...]: configure once, then build incrementally.
provix_build() {
    local dir=$1
    shift
    local launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S . -B "$dir" -G Ninja "${launcher[@]}" "$@"
    else
        cmake -S . -B "$dir" "$@" >/dev/null
    fi
    cmake --build "$dir" -j2 ${PROVIX_TARGETS:+--target $PROVIX_TARGETS}
}
