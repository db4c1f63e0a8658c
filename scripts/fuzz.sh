#!/usr/bin/env bash
# Builds the libFuzzer harnesses (tests/fuzz) with clang into build-fuzz/ and runs each for a while.
#   scripts/fuzz.sh                 every harness for 30 s (what CI runs)
#   scripts/fuzz.sh 1800            every harness for half an hour
#   scripts/fuzz.sh 600 fuzz_ini    the named harnesses only
# Each harness starts from the project's seeds and keeps what it finds in build-fuzz/corpus/<name>;
# a crash leaves its input in build-fuzz/crashes/ and makes the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-30}
[ $# -gt 0 ] && shift
harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
    harnesses=(fuzz_frame fuzz_ini fuzz_template_store fuzz_language fuzz_settings fuzz_ip_text fuzz_config_xml
        fuzz_workbook)
fi

source scripts/setup.sh
provix_setup
provix_setup_fuzz
export CC=clang CXX=clang++
PROVIX_TARGETS="${harnesses[*]} fuzz_frame_seeds sheettemplate" provix_build build-fuzz -DPROVIX_FUZZ=ON -DPROVIX_WITH_UI=OFF \
    -DBUILD_TESTING=OFF

out="$root/build-fuzz"
mkdir -p "$out/crashes"
# Seeds: the project's own broken fixtures and shipped files, and frames from its frame builders.
seeds_of() {
    case "$1" in
        fuzz_frame) "$out/fuzz/fuzz_frame_seeds" "$2" ;;
        fuzz_ini) cp tests/data/ini/* "$2"/ ;;
        fuzz_template_store) cp tests/data/templates/* resources/IniTemplate/Config.ini "$2"/ ;;
        fuzz_language) cp resources/Languages/*.lng resources/Languages/Language.ini "$2"/ ;;
        fuzz_settings)
            cp resources/Setting.ini "$2"/shipped.ini
            cp tests/data/settings/malformed/Setting.ini "$2"/malformed.ini
            cp tests/data/settings/other_case/Setting.ini "$2"/other_case.ini
            ;;
        fuzz_ip_text) cp tests/fuzz/seeds/ip_text/* "$2"/ ;;
        fuzz_config_xml) cp tests/fuzz/seeds/config_xml/* "$2"/ ;;
        fuzz_workbook)
            "$out/tools/sheettemplate/sheettemplate" "$2"/template.xlsx >/dev/null
            cp tests/data/customization/libreoffice-calc.xlsx tests/fuzz/seeds/workbook/* "$2"/
            ;;
    esac
}

# Inputs up to a few KiB reach every rule of these parsers; a workbook needs room for an archive.
max_len_of() {
    case "$1" in
        fuzz_workbook) echo 65536 ;;
        *) echo 4096 ;;
    esac
}

# One harness; its line of results goes to $out/<harness>.result, its failure to the exit status.
run_harness() {
    local harness=$1 corpus="$out/corpus/$1" seeds="$out/seeds/$1" log="$out/$1.log" result
    mkdir -p "$corpus" "$seeds"
    seeds_of "$harness" "$seeds"
    # Bounded memory: a parser that grows without limit on some input fails here.
    if ASAN_OPTIONS=detect_leaks=1 "$out/fuzz/$harness" -max_total_time="$seconds" -rss_limit_mb=1024 \
        -malloc_limit_mb=512 -max_len="$(max_len_of "$harness")" -print_final_stats=1 -artifact_prefix="$out/crashes/$harness-" \
        "$corpus" "$seeds" >"$log" 2>&1; then
        result=ok
    else
        result=FAILED
    fi
    local runs peak
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
    peak=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -n1)
    printf '%-22s %s  %s executions in %s s, peak %s MB\n' "$harness" "$result" "${runs:-?}" "$seconds" "${peak:-?}" \
        >"$out/$harness.result"
    [ "$result" = ok ]
}

# Two at a time, one per processor; the lines come out in the harnesses' order.
rm -f "$out"/*.result
running=0
for harness in "${harnesses[@]}"; do
    if [ $running -ge 2 ]; then
        wait -n || true
        running=$((running - 1))
    fi
    run_harness "$harness" &
    running=$((running + 1))
done
wait || true
status=0
for harness in "${harnesses[@]}"; do
    cat "$out/$harness.result"
    if ! grep -q ' ok ' "$out/$harness.result"; then
        status=1
        tail -n 40 "$out/$harness.log"
    fi
done
exit $status
