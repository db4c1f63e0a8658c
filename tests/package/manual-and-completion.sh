#!/usr/bin/env bash
# provixctl's manual page and bash completion against the program's own "provixctl help": every
# command and option it lists is documented and completed, and --adapter completes the names that
# "provixctl adapters" lists.
#   manual-and-completion.sh PROVIXCTL SOURCE_DIR
set -euo pipefail
ctl=$1
source_dir=$2
manual=$source_dir/packaging/provixctl.1
completion=$source_dir/packaging/provixctl.bash-completion

failures=0
check() {
    if ! eval "$2"; then
        echo "FAILED: $1"
        failures=$((failures + 1))
    fi
}

help=$("$ctl" help)
commands=$(sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z]*\).*/\1/p' <<<"$help" | sort -u)
options=$(grep -o -- '--[a-z0-9][a-z0-9-]*' <<<"$help" | sort -u)
[ -n "$commands" ] && [ -n "$options" ] || { echo "FAILED: no commands or options in provixctl help"; exit 1; }

# The manual as a reader sees it: rendered, hyphens plain.
text=$(MANWIDTH=200 man -l "$manual" 2>/dev/null | col -b | sed 's/‐/-/g')
for command in $commands; do
    check "the manual has no entry for the command $command" "grep -qE '^ +$command( |\$)' <<<\"\$text\""
done
for sub in "template save" "template delete"; do
    check "the manual has no entry for $sub" "grep -qE '^ +$sub( |\$)' <<<\"\$text\""
done
for option in $options --json --help; do
    check "the manual does not document $option" "grep -qE '^ +$option( |,|\$)' <<<\"\$text\""
done
for status in 0 1 2; do
    check "the manual does not explain exit status $status" \
        "sed -n '/^EXIT STATUS/,/^FILES/p' <<<\"\$text\" | grep -qE '^ +$status( |\$)'"
done
check "the manual does not name the group provix" "grep -q 'usermod -aG provix' <<<\"\$text\""

if [ ! -f /usr/share/bash-completion/bash_completion ]; then
    echo "SKIPPED PART: bash-completion is not installed; the completion is not tried"
else
    source "$source_dir/tests/support/complete-words.sh"
    check "the first word does not complete to every command" \
        "[ \"\$(complete_words \"$completion\" \"$ctl\" '')\" = \"\$commands\" ]"
    check "\"template\" does not complete to save and delete" \
        "[ \"\$(complete_words \"$completion\" \"$ctl\" template '' | tr '\n' ' ')\" = 'delete save ' ]"
    # Each command offers its own options (tests/cli/completion-test.sh); together, every one.
    offered=$({
        for command in $commands; do complete_words "$completion" "$ctl" "$command" --; done
        complete_words "$completion" "$ctl" template save NAME --
        complete_words "$completion" "$ctl" --
    } | sed '/^$/d' | sort -u)
    # --help is taken everywhere, though the help names it nowhere.
    expected=$(printf '%s\n' $options --help | sort -u)
    check "the commands' options together do not complete to every option of the help" \
        "[ \"\$offered\" = \"\$expected\" ]"
    adapters=$("$ctl" adapters 2>/dev/null | cut -f3 | sort -u)
    if [ -n "$adapters" ]; then
        check "--adapter does not complete to the adapters' names" \
            "[ \"\$(complete_words \"$completion\" \"$ctl\" scan --adapter '')\" = \"\$adapters\" ]"
    fi
fi

[ $failures -eq 0 ] || exit 1
echo "manual and completion: every command and option of provixctl help"
