#!/usr/bin/env bash
# Builds the web application, then the native program that embeds it.
#   scripts/build.sh <build-dir> [cmake options…]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build}"
shift || true
(cd app && npm run --silent build)
cmake -S . -B "$build_dir" -G Ninja "$@" >/dev/null
cmake --build "$build_dir"
