#!/usr/bin/env bash
# Benchmarks orvex-core: start-up, throughput against jq, scaling, peak memory.
# usage: bash bench/run.sh [--quick] [--only SUBSTR]
#   BENCH_BUILD_DIR  release build folder (default: build-bench/ at the top of the checkout)
#   BENCH_OUT        generated requests and results (default: bench/out/)
#   BENCH_README=1   also write the tables into bench/README.md
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
out=${BENCH_OUT:-$root/bench/out}
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))

bash "$root/scripts/setup.sh"

echo "== build (release) into $build" >&2
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$jobs" --target orvex-core >&2
mkdir -p "$out"
c++ -O2 -std=c++20 -o "$out/startup_floor" "$root/bench/startup_floor.cpp"

echo "== requests into $out/inputs" >&2
python3 "$root/bench/gen_inputs.py" "$out/inputs"

echo "== measuring (load: $(cut -d' ' -f1-3 /proc/loadavg))" >&2
readme_args=()
[ "${BENCH_README:-0}" = 1 ] && readme_args=(--readme "$root/bench/README.md")
python3 "$root/bench/measure.py" --core "$build/core/orvex-core" --floor "$out/startup_floor" \
  --inputs "$out/inputs" --json "$out/results.json" "${readme_args[@]}" "$@"

# Benchmarks of the other deliverables print their own tables.
for extra in worker_bench.py module_bench.py; do
  if [ -f "$root/bench/$extra" ]; then
    echo
    python3 "$root/bench/$extra"
  fi
done
