# Bash completion for the bandrec tools: their options, as each tool's --help lists them, the
# values of --log-level, and folders for the operands. Installed once under each tool's name.

_bandrec_tool() {
    local tool=$1 cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    case $prev in
        --log-level)
            mapfile -t COMPREPLY < <(compgen -W 'debug info error' -- "$cur")
            return
            ;;
        --folders | --files | --file-size | --seed | --live | --recycle-size)
            return
            ;;
    esac
    if [[ $cur == -* ]]; then
        # The options of the usage's option lines ("  -h, --help  print..."), before the two
        # blanks that open their description.
        local options
        options=$("$tool" --help 2>/dev/null | sed -nE 's/^  (-[^ ]*( [^ ]+)*).*/\1/p' |
            grep -oE -- '(^| )--?[a-z][a-z-]*' | sort -u)
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return
    fi
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -d -- "$cur")
}

complete -F _bandrec_tool bandrec-recycle bandrec-plan bandrec-check bandrec-sample-root
