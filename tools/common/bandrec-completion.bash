# Bash completion for the bandrec tools: of the options each tool's --help lists, those that can
# still be given (not given yet under either of its names, none that a given one excludes, and
# nothing after --help or --version); the values of --log-level; and folders where a folder
# operand goes, never where a size goes. Installed once under each tool's name.

# Pairs of options that cannot go together: the plan's outputs exclude each other, and
# --log-level acts only on the records that --log prints. Once one of a pair is given, the other
# is not offered.
_bandrec_exclusive_pairs='--list --log
--list --json
--log --json
--list --log-level
--json --log-level'

# Options that go only with another: bandrec-recycle shows a plan's output with --dry-run alone.
# Each line: the option, then the one it needs.
_bandrec_needed_options='--list --dry-run
--log --dry-run
--json --dry-run'

# The option that the word `$1` names as getopt_long reads it: exactly, or by a unique prefix of
# a long option; empty when it names none. Reads the caller's `options`.
_bandrec_option_named() {
    local word=${1%%=*} option found=()
    for option in "${options[@]}"; do
        if [[ $option == "$word" ]]; then
            echo "$option"
            return
        fi
        [[ $word == --?* && $option == "$word"* ]] && found+=("$option")
    done
    ((${#found[@]} == 1)) && echo "${found[0]}"
}

_bandrec_tool() {
    local tool=$1 cur=${COMP_WORDS[COMP_CWORD]}
    COMPREPLY=()

    # The option lines of the usage ("  -d, --dry-run  remove..."), before the two blanks that
    # open their description: the names on one line are one option, and a word after them
    # ("--log-level LEVEL") is its value.
    local helpLine word words options=() valued=" "
    local -A namesOf=()
    while IFS= read -r helpLine; do
        local names=() takesValue=0
        read -ra words <<<"${helpLine//,/ }"
        for word in "${words[@]}"; do
            if [[ $word =~ ^--?[a-z][a-z-]*$ ]]; then names+=("$word"); else takesValue=1; fi
        done
        for word in "${names[@]}"; do
            options+=("$word")
            namesOf[$word]="${names[*]}"
            ((takesValue)) && valued+="$word "
        done
    done < <("$tool" --help 2>/dev/null | sed -nE 's/^  (-[^ ]*( [^ ]+)*).*/\1/p')

    # The operands before the word being completed, the options already given (under every
    # name of each), and the option whose value is being completed, if any. Bash may split
    # "--name=value" at the "=" into three words.
    local i k option operands=0 optionsEnded=0 given=" " valueOf=
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if ((optionsEnded)) || [[ $word != -?* ]]; then
            ((operands++))
            continue
        fi
        if [[ $word == -- ]]; then
            optionsEnded=1
            continue
        fi
        local spelled=("$word")
        if [[ $word =~ ^-[a-zA-Z]{2,}$ ]]; then  # short options run together, as in -dh
            spelled=()
            for ((k = 1; k < ${#word}; k++)); do spelled+=("-${word:k:1}"); done
        fi
        for word in "${spelled[@]}"; do
            option=$(_bandrec_option_named "$word")
            [[ -n $option ]] || continue
            given+="${namesOf[$option]} "
            [[ $valued == *" $option "* && $word != *=* ]] || continue
            local value=$((i + 1))
            [[ ${COMP_WORDS[value]} == = ]] && ((value++))
            if ((value >= COMP_CWORD)); then
                valueOf=$option
                [[ $cur == = ]] && cur=
            fi
            i=$value
        done
    done

    if [[ -n $valueOf ]]; then
        [[ $valueOf == --log-level ]] &&
            mapfile -t COMPREPLY < <(compgen -W 'verbose debug info warn error fatal silent
                V D I W E F S' -- "$cur")
        return
    fi
    # The tool prints its help or its version and ends: nothing more to give.
    [[ $given == *" --help "* || $given == *" --version "* ]] && return

    if [[ $cur == -* ]] && ((!optionsEnded)); then
        local offered=() first second
        for option in "${options[@]}"; do
            [[ $given == *" $option "* ]] && continue
            while read -r first second; do
                [[ $option == "$first" && $given == *" $second "* ]] && continue 2
                [[ $option == "$second" && $given == *" $first "* ]] && continue 2
            done <<<"$_bandrec_exclusive_pairs"
            while read -r first second; do
                [[ $option == "$first" && " ${options[*]} " == *" $second "* &&
                    $given != *" $second "* ]] && continue 2
            done <<<"$_bandrec_needed_options"
            offered+=("$option")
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
