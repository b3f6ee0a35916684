# Bash completion for the bandrec tools: their options, as each tool's --help lists them, each
# once; the values of --log-level; and folders where a folder operand goes, never where a size
# goes. Installed once under each tool's name.

_bandrec_tool() {
    local tool=$1 cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    case $prev in
        --log-level)
            mapfile -t COMPREPLY < <(compgen -W 'verbose debug info warn error fatal silent
                V D I W E F S' -- "$cur")
            return
            ;;
        --folders | --files | --file-size | --seed | --live | --recycle-size)
            return
            ;;
    esac

    # The operands before the word being completed, and the options already given.
    local i word operands=0 optionsEnded=0 used=" "
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if ((optionsEnded)) || [[ $word != -?* ]]; then
            ((operands++))
        elif [[ $word == -- ]]; then
            optionsEnded=1
        else
            used+="${word%%=*} "
            case $word in
                --log-level | --folders | --files | --file-size | --seed | --live | \
                    --recycle-size) ((i++)) ;;
            esac
        fi
    done

    if [[ $cur == -* ]] && ((!optionsEnded)); then
        # The options of the usage's option lines ("  -h, --help  print..."), before the two
        # blanks that open their description, less those already given.
        local options option offered=()
        options=$("$tool" --help 2>/dev/null | sed -nE 's/^  (-[^ ]*( [^ ]+)*).*/\1/p' |
            grep -oE -- '(^| )--?[a-z][a-z-]*' | sort -u)
        for option in $options; do
            [[ $used == *" $option "* ]] || offered+=("$option")
        done
        mapfile -t COMPREPLY < <(compgen -W "${offered[*]}" -- "$cur")
        return
    fi

    # The first operand of every tool is a folder; the second, where a tool takes one, a size.
    ((operands == 0)) || return
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -d -- "$cur")
}

complete -F _bandrec_tool bandrec-recycle bandrec-plan bandrec-check bandrec-sample-root
