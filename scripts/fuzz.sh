#!/usr/bin/env bash
# Runs the libFuzzer targets (clang, ASan + UBSan, every report fatal) over their corpora.
#
#   fuzz.sh --list                           the target names, one a line
#   fuzz.sh [TARGET] [SECONDS] [FLAGS...]    one target, or every target in turn, for SECONDS
#                                            each (default 300); FLAGS go to libFuzzer
#
# Inputs that add coverage go to build-fuzz/corpus/TARGET (the seeds in the source tree are
# read, never written); crashing inputs to build-fuzz/findings/TARGET/; each run's output to
# build-fuzz/logs/TARGET.log. Exits non-zero when any target found something.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# name, seed corpus, dictionary, longest input
targets=(
  "core_request core/fuzz/corpus core/fuzz/request.dict 65536"
  "worker_image_header worker/fuzz/corpus/image_header worker/fuzz/image_header.dict 65536"
  "worker_request_line worker/fuzz/corpus/request_line worker/fuzz/request_line.dict 4096"
  "worker_pack_files worker/fuzz/corpus/pack_files worker/fuzz/pack_files.dict 8192"
  "module_safetensors pymodule/fuzz/corpus/safetensors pymodule/fuzz/safetensors.dict 8192"
  "module_manifest pymodule/fuzz/corpus/manifest pymodule/fuzz/manifest.dict 1024"
)
names=()
for entry in "${targets[@]}"; do names+=("${entry%% *}"); done

usage() {
  echo "usage: fuzz.sh --list | fuzz.sh [TARGET] [SECONDS] [libFuzzer flags...]" >&2
  exit 2
}

chosen=("${names[@]}")
seconds=300
case "${1:-}" in
  --list)
    printf '%s\n' "${names[@]}"
    exit 0
    ;;
  "") ;;
  *[!0-9]*)
    [[ " ${names[*]} " == *" $1 "* ]] || { echo "fuzz.sh: no target $1" >&2; usage; }
    chosen=("$1")
    shift
    if [[ "${1:-}" =~ ^[0-9]+$ ]]; then seconds=$1; shift; fi
    ;;
  *)
    seconds=$1
    shift
    ;;
esac

bash "$root/scripts/setup.sh"
dir="$root/build-fuzz"
# Configured once; later builds re-run CMake themselves when a CMakeLists changes, so runs
# in parallel never configure the same tree at once.
if [ ! -f "$dir/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVEX_FUZZ=ON >/dev/null
fi
cmake --build "$dir" -j"$(nproc)" --target "${chosen[@]/#/fuzz_}" >&2

failed=()
for entry in "${targets[@]}"; do
  read -r name seeds dict max_len <<<"$entry"
  [[ " ${chosen[*]} " == *" $name "* ]] || continue
  work="$dir/corpus/$name"
  findings="$dir/findings/$name"
  log="$dir/logs/$name.log"
  mkdir -p "$work" "$findings" "$dir/logs"
  echo "== $name: $seconds s" >&2
  status=0
  "$dir/fuzz-bin/fuzz_$name" "$work" "$root/$seeds" -dict="$root/$dict" -max_len="$max_len" \
    -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$@" >"$log" 2>&1 || status=$?
  # The last status line and the final counts: coverage, corpus, executions.
  grep -E '^#[0-9]+' "$log" | tail -n 1 >&2 || true
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log" >&2 || true
  if [ "$status" -ne 0 ]; then
    echo "$name FAILED (status $status): see $log and $findings/" >&2
    grep -E -A 20 'ERROR|invariant violated|promise broken|Traceback' "$log" | head -n 40 >&2 || true
    ls "$findings" >&2
    failed+=("$name")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found problems in: ${failed[*]}" >&2
  exit 1
fi
