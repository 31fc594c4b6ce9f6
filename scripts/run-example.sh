#!/usr/bin/env bash
# Sets up, builds, and runs orvex-core on one example request (default: examples/apply_edit_plan.json).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
req=${1:-$root/examples/apply_edit_plan.json}
bash "$root/scripts/setup.sh"
dir=$(bash "$root/scripts/build.sh" release)
"$dir/core/orvex-core" < "$req"
