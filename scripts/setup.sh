#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian 12 machine: the system
# packages (as root, or through sudo) and the pinned npm packages of each web project.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libfontconfig-dev nlohmann-json3-dev libbrotli-dev libx11-dev libxi-dev
  libsqlite3-dev libsecret-1-dev libcurl4-openssl-dev libsodium-dev libnotify-dev
  libayatana-appindicator3-dev googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth openbox dbus dbus-x11 gnome-keyring x11-utils xdotool python3-gi libglib2.0-bin
  desktop-file-utils xdg-utils
  chromium fonts-dejavu-core python3
  minisign python3-dbusmock openssl zlib1g-dev
)

# The machine's own Node.js (20 or later) is used when present; Debian's otherwise.
command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)

# One query for all of them: asked one by one, they take seconds on every run.
declare -A installed=()
while read -r name _want _ok state; do
  if [ "$state" = installed ]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null)
missing=()
for package in "${packages[@]}"; do
  [ -n "${installed[$package]:-}" ] || missing+=("$package")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

for project in app devservice; do
  if [ -f "$project/package-lock.json" ]; then
    stamp="$project/node_modules/.package-lock.json"
    if [ ! -f "$stamp" ] || [ "$project/package-lock.json" -nt "$stamp" ]; then
      echo "setup: npm ci in $project"
      (cd "$project" && npm ci --no-audit --no-fund --loglevel=error)
    fi
  fi
done
