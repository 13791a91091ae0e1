#!/usr/bin/env bash
# Builds Quorbly in its development configuration and runs it against the local development web
# service (started here on port 5000, its data kept in ~/.local/share/quorbly-devserver).
set -euo pipefail
cd "$(dirname "$0")/.."

# An X11 display must answer before anything is installed or built: the interface runs on X11,
# through XWayland on a Wayland session (the screen is then recorded through the desktop portal,
# which Quorbly chooses itself from WAYLAND_DISPLAY / XDG_SESSION_TYPE).
display_answers() {
  if command -v xdpyinfo >/dev/null 2>&1; then
    timeout 5 xdpyinfo -display "$DISPLAY" >/dev/null 2>&1
    return
  fi
  local number=${DISPLAY#*:}
  number=${number%%.*}
  if [[ "${DISPLAY%%:*}" == "" || "${DISPLAY%%:*}" == "unix" ]]; then
    [[ -S "/tmp/.X11-unix/X$number" ]]
  else
    timeout 5 bash -c "exec 3<>/dev/tcp/${DISPLAY%%:*}/$((6000 + number))" 2>/dev/null
  fi
}
if [[ -z "${DISPLAY:-}" ]]; then
  echo "Quorbly needs an X11 display: an X11 session, or XWayland on a Wayland session (no DISPLAY is set)." >&2
  exit 1
fi
if ! display_answers; then
  echo "Quorbly needs an X11 display: an X11 session, or XWayland on a Wayland session (the display $DISPLAY does not answer)." >&2
  exit 1
fi

scripts/install-deps.sh
build_dir=${QUORBLY_BUILD_DIR:-build/dev}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORBLY_DEVELOPMENT=ON -DQUORBLY_TESTS=OFF
cmake --build "$build_dir" -j "$(nproc)"

server_pid=""
if [[ -x "$build_dir/tools/devserver/quorbly-devserver" ]]; then
  data_dir="${XDG_DATA_HOME:-$HOME/.local/share}/quorbly-devserver"
  mkdir -p "$data_dir"
  "$build_dir/tools/devserver/quorbly-devserver" --port 5000 --data "$data_dir" &
  server_pid=$!
  trap '[[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null || true' EXIT
fi

"$build_dir/app/quorbly"
