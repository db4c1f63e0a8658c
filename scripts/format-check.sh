#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what .clang-format makes of it; prints the files.
#   scripts/format-check.sh          check (what CI runs)
#   scripts/format-check.sh --fix    rewrite the files in place
# Debian's clang-format 14 is the pinned formatter: another major version formats differently.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
provix_install clang-format
version=$(clang-format --version)
case "$version" in
    *" 14."*) ;;
    *) echo "format-check: clang-format 14 is required, found: $version" >&2; exit 2 ;;
esac
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
    clang-format -i "${files[@]}"
    exit 0
fi
# One run over every file; each finding starts with "file:line:col: error:".
mapfile -t bad < <(clang-format --dry-run --Werror "${files[@]}" 2>&1 | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error:.*/\1/p' | sort -u)
if [ ${#bad[@]} -gt 0 ]; then
    echo "format-check: ${#bad[@]} file(s) differ from .clang-format (scripts/format-check.sh --fix):" >&2
    printf '  %s\n' "${bad[@]}" >&2
    exit 1
fi
echo "format-check: ${#files[@]} files formatted"
