#!/usr/bin/env bash
# Builds Quorbly with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test (unit,
# integration against real local peers, and offscreen interface tests). Installs what it needs.
# Warnings are errors (QUORBLY_WERROR=false turns that off). In CI (CI=true) it also checks the
# formatting, and builds and runs the multi-threaded tests under ThreadSanitizer (build/tsan). Arguments go to the main ctest run.
set -euo pipefail
cd "$(dirname "$0")/.."

# The sanitizer and ThreadSanitizer trees take about 5 GB; say so up front rather than fail on a
# full disk half-way through the build.
free_kb=$(df -Pk . | awk 'NR == 2 { print $4 }')
if ((free_kb < 6 * 1024 * 1024)); then
  echo "warning: only $((free_kb / 1024)) MB free on $(df -P . | awk 'NR == 2 { print $6 }');" \
    "the build needs about 5 GB" >&2
fi

scripts/install-deps.sh
if [[ -f tests/peers/package.json ]]; then
  (cd tests/peers && npm ci --no-audit --no-fund --loglevel=error)
fi

ci=false
[[ ${CI:-} == true ]] && ci=true
if $ci; then
  scripts/check-format.sh
fi
werror=${QUORBLY_WERROR:-true}
[[ $werror == true ]] && werror=ON
[[ $werror == false ]] && werror=OFF

build_dir=${QUORBLY_BUILD_DIR:-build/sanitize}
# Line tables are all the sanitizers' reports need; full debug information doubles the objects and
# the link time.
jobs=$(nproc)
cmake -S . -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O0" -DCMAKE_CXX_FLAGS_DEBUG="-g1" \
  -DQUORBLY_SANITIZE=ON -DQUORBLY_TESTS=ON -DQUORBLY_WERROR="$werror"
cmake --build "$build_dir" -j "$jobs"

export LANG=C.UTF-8 LC_ALL=C.UTF-8
rm -rf "$build_dir/test-tmp" && mkdir -p "$build_dir/test-tmp"
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" "$@"

if $ci || [[ ${QUORBLY_TSAN:-} == ON ]]; then
  # Line tables are enough for its reports and cost a third less to build than full debug info.
  tsan_dir=${QUORBLY_TSAN_BUILD_DIR:-build/tsan}
  cmake -S . -B "$tsan_dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1" -DCMAKE_CXX_FLAGS_DEBUG="-g1" \
    -DQUORBLY_TSAN=ON -DQUORBLY_TESTS=ON -DQUORBLY_WERROR="$werror"
  cmake --build "$tsan_dir" -j "$jobs" -t quorbly_tsan_tests
  rm -rf "$tsan_dir/test-tmp" && mkdir -p "$tsan_dir/test-tmp"
  ctest --test-dir "$tsan_dir" --output-on-failure -j "$jobs"
fi
