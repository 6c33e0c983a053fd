#!/usr/bin/env bash
# Builds the web application, then the native program that embeds it.
#   scripts/build.sh <build-dir> [cmake options…]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build}"
shift || true
# A release program embeds a web build that talks to the real service, not the local one.
web_env=()
for option in "$@"; do
  [[ "$option" == "-DORBALUNE_RELEASE=ON" ]] && web_env=(ORBALUNE_RELEASE=1)
done
(cd app && env "${web_env[@]}" npm run --silent build)
cmake -S . -B "$build_dir" -G Ninja "$@" >/dev/null
cmake --build "$build_dir"
