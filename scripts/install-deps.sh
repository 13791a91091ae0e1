#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Quorbly needs.
# Idempotent: packages already present are skipped, and the package lists are
# refreshed at most once per run.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config ccache git clang-format-14 lld
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # application libraries
  qt6-base-dev qt6-svg-dev qt6-qpa-plugins libqt6svg6 libgl-dev
  libavdevice-dev libavformat-dev libavcodec-dev libavutil-dev libavfilter-dev
  libswscale-dev libswresample-dev libyuv-dev libx11-dev libxcb1-dev libxext-dev libxfixes-dev libxrandr-dev libpulse-dev
  libetpan-dev libcurl4-gnutls-dev libssl-dev libxml2-dev
  libsecret-1-dev libglib2.0-dev nlohmann-json3-dev libcpp-httplib-dev libcanberra-dev
  libpipewire-0.3-dev
  fonts-dejavu-core fonts-liberation2 fonts-roboto-unhinted
  # real peers for the tests
  xvfb xauth x11-utils xdotool trayer openbox pulseaudio pulseaudio-utils
  # the benchmarks' desktop: a terminal scrolling beside a video playing (ffplay comes with ffmpeg)
  xterm
  gnome-keyring gcr dbus dbus-x11 libsecret-tools openssl ffmpeg desktop-file-utils
  # the desktop portal's road to a Wayland screen: the portal front-end and PipeWire
  xdg-desktop-portal pipewire pipewire-bin libpipewire-0.3-modules wireplumber
  # GNOME's own compositor and portal for the desktop tests, with windows on Wayland and XWayland
  mutter xdg-desktop-portal-gnome xwayland qt6-wayland
  nodejs npm ca-certificates
  # the end-to-end tests' stand-in browser follows redirects with curl
  curl
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# A machine may already carry its own Node.js outside Debian's packages.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
