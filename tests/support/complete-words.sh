# Sourced by the completion tests. complete_words COMPLETION WORD...: runs the bash completion of
# provixctl in the file COMPLETION on the words given, the last one being completed, and prints the
# candidates, sorted, one a line.
complete_words() {
    local completion=$1
    shift
    bash -c '
        source /usr/share/bash-completion/bash_completion
        source "$0"
        COMP_WORDS=("$@")
        COMP_CWORD=$(($# - 1))
        COMP_LINE="$*"
        COMP_POINT=${#COMP_LINE}
        _provixctl provixctl "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\n" "${COMPREPLY[@]}" | sort -u
    ' "$completion" "$@"
}
