#!/usr/bin/env bash
# Builds Quorbly with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test (unit,
# integration against real local peers, and offscreen interface tests). Installs what it needs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
if [[ -f tests/peers/package.json ]]; then
  (cd tests/peers && npm ci --no-audit --no-fund --loglevel=error)
fi

build_dir=${QUORBLY_BUILD_DIR:-build/sanitize}
jobs=$(nproc)
cmake -S . -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O0 -g" \
  -DQUORBLY_SANITIZE=ON -DQUORBLY_TESTS=ON
cmake --build "$build_dir" -j "$jobs"

export LANG=C.UTF-8 LC_ALL=C.UTF-8
rm -rf "$build_dir/test-tmp" && mkdir -p "$build_dir/test-tmp"
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" "$@"
