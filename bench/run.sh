#!/usr/bin/env bash
# Benchmarks orvex-core: start-up, throughput against simdjson (and jq), growth, peak
# memory, hostile requests; each time with its minor page faults, the floors' too.
# usage: bash bench/run.sh [--quick] [--only SUBSTR]
#   BENCH_BUILD_DIR  release build folder (default: build-bench/ at the top of the checkout)
#   BENCH_OUT        generated requests and results (default: bench/out/)
#   BENCH_README=1   also write the tables into bench/README.md
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
out=${BENCH_OUT:-$root/bench/out}
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))

sizes=1MB,4MB,16MB,20MB,64MB
hostile_sizes=1MB,4MB,16MB
for arg in "$@"; do
  if [ "$arg" = --quick ]; then sizes=1MB,4MB; hostile_sizes=1MB; fi
done

bash "$root/scripts/setup.sh"

echo "== build (release) into $build" >&2
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$jobs" --target orvex-core >&2
bash "$root/bench/floors/build.sh" "$out/floors"

echo "== requests into $out/inputs" >&2
python3 "$root/bench/gen_inputs.py" "$out/inputs" --sizes "$sizes"
python3 "$root/bench/gen_hostile.py" "$out/inputs" --sizes "$hostile_sizes"

echo "== measuring (load: $(cut -d' ' -f1-3 /proc/loadavg))" >&2
readme_args=()
[ "${BENCH_README:-0}" = 1 ] && readme_args=(--readme "$root/bench/README.md")
python3 "$root/bench/measure.py" --core "$build/core/orvex-core" --floors "$out/floors" \
  --inputs "$out/inputs" --json "$out/results.json" "${readme_args[@]}" "$@"

# Benchmarks of the other deliverables print their own tables.
for extra in worker_bench.py module_bench.py; do
  if [ -f "$root/bench/$extra" ]; then
    echo
    python3 "$root/bench/$extra"
  fi
done
