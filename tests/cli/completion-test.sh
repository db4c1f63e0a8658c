#!/usr/bin/env bash
# provixctl's bash completion offers each command only its own options, every one of which the
# program takes with that command; and --version prints the version.
#   completion-test.sh PROVIXCTL SOURCE_DIR VERSION
set -euo pipefail
ctl=$1
completion=$2/packaging/provixctl.bash-completion
version=$3

# Whatever the runs below write stays in a folder of this test's own.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch XDG_DATA_HOME=$scratch/data XDG_RUNTIME_DIR=$scratch TMPDIR=$scratch

failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

printed=$("$ctl" --version) || fail "provixctl --version exits with $?"
[ "$printed" = "provixctl $version" ] || fail "provixctl --version printed \"$printed\""

if [ ! -f /usr/share/bash-completion/bash_completion ]; then
    echo "SKIPPED: bash-completion is not installed (scripts/setup.sh installs it for the tests)"
    [ $failures -eq 0 ] || exit 1
    exit 77
fi

source "$2/tests/support/complete-words.sh"
# The candidates on one line, each followed by a blank.
offered() {
    complete_words "$completion" "$@" | tr '\n' ' '
}

# command words | the options offered after them
cases=(
    "antitheft|--acname --adapter --confirm --devices --dns1 --dns2 --help --json --lockcode --off --quiet --report --report-secrets --scan-limit --template --timeout"
    "customize|--adapter --config --devices --help --json --logo --quiet --report --report-secrets --scan-limit --sheet --timeout --verify --verify-wait"
    "verify|--adapter --config --devices --help --json --quiet --scan-limit --sheet --verify-wait"
    "sheet|--adapter --config --devices --help --json --out --pool --scan-limit"
    "station|--adapter --config --count --help --json --lockcode --logo --on-done --quiet --report --report-secrets --sheet --template --timeout --verify-wait"
    "personalise|--config --devices --help --json --out --sheet"
    "scan|--adapter --help --json --scan-limit"
    "adapters|--help --json"
    "templates|--help --json"
    "template save Shop|--acname --dns1 --dns2 --help --json --off"
    "scan --adapter no-such-adapter|--adapter --help --json --scan-limit"
)
for entry in "${cases[@]}"; do
    read -r -a words <<<"${entry%%|*}"
    expected="${entry#*|} "
    got=$(offered "$ctl" "${words[@]}" --)
    [ "$got" = "$expected" ] || fail "\"${words[*]} --\" offers \"$got\", not \"$expected\""
    # Each option offered is one the command takes: never "does not apply" or "unknown option". The
    # lines lack what the commands need, or name no adapter there is, so nothing is sent.
    for option in $got; do
        [ "$option" = --help ] && continue
        value=(x)
        case $option in --json | --off | --quiet) value=() ;; esac
        said=$("$ctl" "${words[@]}" "$option" "${value[@]}" 2>&1 >/dev/null </dev/null || true)
        case $said in
            *"does not apply"* | *"unknown option"*) fail "\"${words[*]} $option\" is refused: $said" ;;
        esac
    done
done
got=$(offered "$ctl" antitheft --lo)
[ "$got" = "--lockcode " ] || fail "\"antitheft --lo\" offers \"$got\""
got=$(offered "$ctl" --)
[ "$got" = "--help --version " ] || fail "\"--\" before a command offers \"$got\""

[ $failures -eq 0 ] || exit 1
echo "completion: each command offers its own options"
