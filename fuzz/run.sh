#!/usr/bin/env bash
# Runs each fuzzer of build/fuzz for the given seconds (60 unless told) from its seed corpus;
# new inputs go to a scratch folder, never into the repository. Fails on the first finding.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
# A fuzzer's own flags. The index readers split lines of at most 255 bytes and cut their reads
# at up to 200: a kilobyte holds every case, and longer inputs only cost time.
fuzzer_flags() {
    case "$1" in
        index_reader_fuzz) echo "-max_len=1024" ;;
    esac
}
for fuzzer in line_splitter_fuzz index_reader_fuzz beneath_root_fuzz recycle_run_fuzz \
        recycle_memory_fuzz; do
    mkdir -p "$scratch/$fuzzer"
    log="$scratch/$fuzzer.log"
    # shellcheck disable=SC2046  # the flags are words
    if ! "build/fuzz/fuzz/$fuzzer" $(fuzzer_flags "$fuzzer") -max_total_time="$seconds" \
            -print_final_stats=1 -artifact_prefix="$scratch/" "$scratch/$fuzzer" \
            "fuzz/corpus/$fuzzer" >"$log" 2>&1; then
        tail -n 60 "$log"
        for artifact in "$scratch"/crash-* "$scratch"/leak-* "$scratch"/timeout-* "$scratch"/oom-*; do
            [[ -e "$artifact" ]] && echo "finding: $artifact" && od -c "$artifact" | head -n 40
        done
        echo "$fuzzer: FAILED"
        exit 1
    fi
    echo "$fuzzer: $(grep -E '^Done [0-9]+ runs' "$log" | tail -n 1)"
done
