#!/usr/bin/env bash
# Builds the floor programs into the folder given: build.sh OUT_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1
mkdir -p "$out"
flags=(-O2 -std=c++20)
c++ "${flags[@]}" -o "$out/startup_floor" "$here/startup_floor.cpp"
c++ "${flags[@]}" -o "$out/simdjson_echo" "$here/simdjson_echo.cpp" -lsimdjson
c++ "${flags[@]}" -static -o "$out/static_echo" "$here/static_echo.cpp"
c++ "${flags[@]}" -static -o "$out/static_exit" "$here/static_exit.cpp"
