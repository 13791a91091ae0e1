#!/usr/bin/env bash
# Builds Quorbly in its development configuration and runs it against the local development web
# service (started here on port 5000, its data kept in ~/.local/share/quorbly-devserver).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
build_dir=${QUORBLY_BUILD_DIR:-build/dev}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORBLY_DEVELOPMENT=ON -DQUORBLY_TESTS=OFF
cmake --build "$build_dir" -j "$(nproc)"

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "Quorbly needs a desktop session (no DISPLAY is set)." >&2
  exit 1
fi

server_pid=""
if [[ -x "$build_dir/tools/devserver/quorbly-devserver" ]]; then
  data_dir="${XDG_DATA_HOME:-$HOME/.local/share}/quorbly-devserver"
  mkdir -p "$data_dir"
  "$build_dir/tools/devserver/quorbly-devserver" --port 5000 --data "$data_dir" &
  server_pid=$!
  trap '[[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null || true' EXIT
fi

"$build_dir/app/quorbly"
