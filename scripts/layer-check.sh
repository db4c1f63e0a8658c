#!/usr/bin/env bash
# Fails when an include crosses a line of the layers that must never be crossed:
#   core/** includes no gui/**, app/, cli/ and no Qt header;
#   core/util includes nothing above it; core/frame only core/util; core/capture only core/frame
#   and core/util; the engine (core/protocol) never includes the store or the logs (core/devices);
#   gui/ui includes no screen; no screen includes the program (app/); src/cli includes no gui/.
# Prints each crossing as "file:line: what crosses" and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

crossings=0
# cross FILE LINE TEXT
cross() {
    echo "$1:$2: $3" >&2
    crossings=$((crossings + 1))
}

# allowed_only FOLDER PATTERN...: project includes of FOLDER must start with one of the patterns.
check_file() {
    local file=$1
    local folder=${file#src/}
    folder=${folder%/*}
    local line number target
    while IFS=: read -r number line; do
        if [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
            target=${BASH_REMATCH[1]}
        elif [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
            target="<${BASH_REMATCH[1]}>"
        else
            continue
        fi
        case "$folder" in
            core/*)
                case "$target" in
                    gui/* | app/* | cli/* | capture/*) cross "$file" "$number" "the core includes $target" ;;
                    \<Q* | Q*) cross "$file" "$number" "the core includes the Qt header $target" ;;
                esac
                ;;
        esac
        case "$folder" in
            core/util) [[ $target == \<* || $target == core/util/* ]] ||
                cross "$file" "$number" "core/util includes $target, above it" ;;
            core/frame) [[ $target == \<* || $target == core/util/* || $target == core/frame/* ]] ||
                cross "$file" "$number" "core/frame includes $target (only core/util)" ;;
            core/capture) [[ $target == \<* || $target =~ ^core/(util|frame|capture)/ ]] ||
                cross "$file" "$number" "core/capture includes $target (only core/frame and core/util)" ;;
            core/protocol) [[ $target != core/devices/* ]] ||
                cross "$file" "$number" "the engine includes $target: it reports through DeviceRecords" ;;
            gui/ui) [[ $target != gui/* || $target == gui/ui/* ]] ||
                cross "$file" "$number" "a skinned control includes the screen $target" ;;
        esac
        case "$folder" in
            gui/*) [[ $target != app/* ]] || cross "$file" "$number" "a screen includes the program's $target" ;;
            cli) [[ $target != gui/* && $target != app/* ]] ||
                cross "$file" "$number" "provixctl includes $target" ;;
        esac
    done < <(grep -n '#[[:space:]]*include' "$file" || true)
}

mapfile -t files < <(git ls-files 'src/*.cpp' 'src/*.h')
for file in "${files[@]}"; do
    check_file "$file"
done
if [ "$crossings" -gt 0 ]; then
    echo "layer-check: $crossings include(s) cross a layer" >&2
    exit 1
fi
echo "layer-check: ${#files[@]} files keep their layers"
