#!/usr/bin/env bash
# Fuzzes orvex-core's request handling with libFuzzer + ASan + UBSan.
# usage: fuzz.sh [seconds] [extra libFuzzer flags...]   (default 300 seconds)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-300}
shift || true
bash "$root/scripts/setup.sh"
command -v clang++ >/dev/null || apt-get install -y -q clang  # brings the libFuzzer runtime
dir="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEX_FUZZ=ON >/dev/null
cmake --build "$dir" -j"$(nproc)" --target fuzz_request >&2
work="$dir/corpus"
mkdir -p "$work" "$dir/findings"
"$dir/core/fuzz/fuzz_request" "$work" "$root/core/fuzz/corpus" -max_total_time="$seconds" \
  -max_len=65536 -dict="$root/core/fuzz/request.dict" -artifact_prefix="$dir/findings/" "$@"
