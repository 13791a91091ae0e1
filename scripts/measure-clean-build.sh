#!/usr/bin/env bash
# Measures a clean build of two revisions side by side:
#   scripts/measure-clean-build.sh REV_BEFORE REV_AFTER [TARGET ...]
# Each revision is cloned afresh and built as its own scripts/test.sh builds it (build/sanitize:
# Debug with that script's compiler flags, AddressSanitizer and UndefinedBehaviorSanitizer, tests
# on, warnings as errors), without
# ccache, on a pair of cores of its own, both at once so that the machine's load weighs on both
# alike. TARGETs (default: everything) narrow the build, for a quick try.
# Environment: MEASURE_DIR (default: a new folder under /tmp), MEASURE_CORES_BEFORE and
# MEASURE_CORES_AFTER (taskset core lists, default 2,3 and 4,5).
# Prints the wall and CPU (user + system) time of each build; the logs stay in MEASURE_DIR.
set -euo pipefail

if (($# < 2)); then
  echo "usage: $0 REV_BEFORE REV_AFTER [TARGET ...]" >&2
  exit 2
fi
repo=$(cd "$(dirname "$0")/.." && pwd)
# Commits, not names: a branch name could mean something else in the fresh clones.
before_rev=$(git -C "$repo" rev-parse --verify "$1^{commit}")
after_rev=$(git -C "$repo" rev-parse --verify "$2^{commit}")
shift 2
targets=("$@")

work=${MEASURE_DIR:-$(mktemp -d /tmp/quorbly-measure.XXXXXX)}
mkdir -p "$work"
cores_before=${MEASURE_CORES_BEFORE:-2,3}
cores_after=${MEASURE_CORES_AFTER:-4,5}
for tool in taskset /usr/bin/time cmake ninja git; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing" >&2; exit 1; }
done

# clone NAME REV: a fresh clone of the repository at REV in $work/NAME.
clone() {
  local dir=$work/$1
  rm -rf "$dir"
  git clone --quiet --no-checkout "$repo" "$dir"
  git -C "$dir" checkout --quiet --detach "$2"
}

# build NAME CORES: configures and builds $work/NAME on CORES, timed, into $work/NAME.log.
build() {
  local dir=$work/$1 cores=$2
  local jobs
  jobs=$(taskset -c "$cores" nproc)
  local target_args=()
  for t in "${targets[@]+"${targets[@]}"}"; do target_args+=(-t "$t"); done
  # The build type and compiler flags as the revision's own test script sets them.
  local flags
  flags=$(grep -m1 -o -- '-DCMAKE_BUILD_TYPE=[^\\]*' "$dir/scripts/test.sh")
  CCACHE_DISABLE=1 /usr/bin/time -v -o "$work/$1.time" taskset -c "$cores" bash -c '
    set -e
    cd "$1"
    eval "flags=($2)"
    shift 2
    cmake -S . -B build/sanitize -G Ninja "${flags[@]}" \
      -DQUORBLY_SANITIZE=ON -DQUORBLY_TESTS=ON -DQUORBLY_WERROR=ON
    cmake --build build/sanitize -j "$@"' _ "$dir" "$flags" "$jobs" \
    "${target_args[@]+"${target_args[@]}"}" >"$work/$1.log" 2>&1
}

# report NAME REV: the wall and CPU time of NAME's build.
report() {
  awk -v name="$1" -v rev="$2" '
    /User time/ { user = $NF }
    /System time/ { sys = $NF }
    /Elapsed \(wall clock\)/ {
      n = split($NF, part, ":"); wall = 0
      for (i = 1; i <= n; i++) wall = wall * 60 + part[i]
    }
    END { printf "%-7s %-12s wall %8.1f s   cpu %8.1f s (user %.1f, system %.1f)\n",
          name, rev, wall, user + sys, user, sys }' "$work/$1.time"
}

clone before "$before_rev"
clone after "$after_rev"
echo "Building $before_rev on cores $cores_before and $after_rev on cores $cores_after in $work" >&2
status=0
build before "$cores_before" &
before_pid=$!
build after "$cores_after" &
after_pid=$!
wait "$before_pid" || { echo "$0: the build of $before_rev failed, see $work/before.log" >&2; status=1; }
wait "$after_pid" || { echo "$0: the build of $after_rev failed, see $work/after.log" >&2; status=1; }
((status == 0)) || exit "$status"

report before "$before_rev"
report after "$after_rev"
