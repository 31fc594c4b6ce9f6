#!/usr/bin/env bash
# Sets up, builds, and runs every test: first the release build, then under ASan+UBSan.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
for kind in release asan; do
  dir=$(bash "$root/scripts/build.sh" "$kind")
  echo "== tests ($kind) =="
  (cd "$dir" && ctest --output-on-failure -j"$(nproc)")
done
