#!/usr/bin/env bash
# Builds provix_<version>_<arch>.deb from the project's own build: CMake's install rules stage the
# files, dpkg-shlibdeps computes the dependencies from the binaries, dpkg-deb packs them.
#   scripts/package.sh [OUT_DIR]    writes the package into OUT_DIR (default: the project folder)
#                                   and prints its path
# PROVIX_BUILD_DIR picks another build folder (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build_dir=${PROVIX_BUILD_DIR:-build}
case "$build_dir" in /*) ;; *) build_dir="$root/$build_dir" ;; esac
out_dir=${1:-$root}

# shellcheck source=scripts/setup.sh
source scripts/setup.sh
provix_setup >&2
provix_setup_package >&2
provix_build "$build_dir" >&2

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
homepage=$(sed -n 's/^PROVIX_HOMEPAGE:STRING=//p' "$build_dir/CMakeCache.txt")
arch=$(dpkg --print-architecture)
stage="$build_dir/package"
tree="$stage/root"
rm -rf "$stage"
mkdir -p "$tree/DEBIAN" "$stage/debian"

DESTDIR="$tree" cmake --install "$build_dir" --prefix /usr --strip >/dev/null

doc="$tree/usr/share/doc/provix"
mkdir -p "$doc"
install -m 644 packaging/copyright "$doc/copyright"
# A native package: its changelog is the project's own.
when=$(date -R -u -d "@${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}")
printf 'provix (%s) unstable; urgency=medium\n\n  * Built from the project tree at %s.\n\n -- %s  %s\n' \
    "$version" "$(git rev-parse --short HEAD 2>/dev/null || echo unknown)" "$PROVIX_MAINTAINER" "$when" |
    gzip -9n >"$doc/changelog.gz"
find "$tree/usr/share/man" -type f -name '*.[0-9]' -exec gzip -9n {} +
find "$tree" -type d -exec chmod 755 {} +
find "$tree/usr/share" -type f -exec chmod 644 {} +

# dpkg-shlibdeps reads the package list from debian/control.
printf 'Source: provix\n\nPackage: provix\nArchitecture: any\n' >"$stage/debian/control"
mapfile -t binaries < <(find "$tree/usr/bin" "$tree/usr/lib" -type f -perm -u+x 2>/dev/null)
shlibs=$(cd "$stage" && dpkg-shlibdeps -O "${binaries[@]/#$stage\//}" | sed -n 's/^shlibs:Depends=//p')

install -m 755 packaging/postinst packaging/postrm "$tree/DEBIAN/"
cat >"$tree/DEBIAN/control" <<CONTROL
Package: provix
Version: $version
Architecture: $arch
Maintainer: $PROVIX_MAINTAINER
Installed-Size: $(du -sk --exclude=DEBIAN "$tree" | cut -f1)
Depends: $shlibs, passwd, libcap2-bin
Recommends: fonts-wqy-microhei
Suggests: libreoffice-calc
Section: net
Priority: optional
Homepage: $homepage
Description: provision batches of wireless devices over raw Ethernet frames
 Provix prepares a batch of wireless access points and optical network
 terminals on one Ethernet segment before they are deployed: it scans the
 segment over raw Ethernet frames, shows the devices in a grid and sends them
 an anti-theft command or a customization (logo, per-device configuration from
 a batch sheet), then follows each device's verdict.
 .
 The package holds the desktop program, the headless companion provixctl and
 the capture helper, which members of the group provix may run.
CONTROL
(cd "$tree" && find usr -type f -printf '%P\0' | sort -z | sed -z 's|^|usr/|' | xargs -0 md5sum) >"$tree/DEBIAN/md5sums"
chmod 644 "$tree/DEBIAN/md5sums" "$tree/DEBIAN/control"

mkdir -p "$out_dir"
deb="$out_dir/provix_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$tree" "$deb" >&2
echo "$deb"
