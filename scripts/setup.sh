#!/usr/bin/env bash
# One-time (and idempotent) set-up of a Debian 12 machine for building, running and testing.
# Installs only what is missing; running it again changes nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

DEB_PACKAGES=(
  build-essential cmake pkg-config git ca-certificates clang-format
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev libfontconfig-dev fontconfig
  libsodium-dev libsecret-1-dev libcurl4-openssl-dev nlohmann-json3-dev
  libcpp-httplib-dev libsqlite3-dev libssl-dev openssl libpq-dev postgresql
  libgtest-dev libgmock-dev
  xvfb xauth webkit2gtk-driver chromium
  nginx-light systemd openssl bubblewrap gpsd gpsd-clients python3-gps libgps-dev
  minisign gpsbabel libxml2-utils sqlite3 gdal-bin imagemagick dbus-daemon dbus-x11 gnome-keyring libsecret-tools at-spi2-core fonts-noto-color-emoji fonts-dejavu-core fonts-wqy-microhei fonts-droid-fallback x11-utils xdotool
  strace zlib1g-dev
)

sudo_cmd() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${DEB_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing Debian packages: ${missing[*]}"
  sudo_cmd apt-get update -qq
  sudo_cmd env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm ci only when the lock file changed since the last install.
stamp=node_modules/.kestrune-lock-stamp
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
  echo "setup: npm ci"
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json "$stamp"
fi
