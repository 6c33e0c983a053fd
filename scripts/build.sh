#!/usr/bin/env bash
# Builds the web application, then the native program that embeds it.
#   scripts/build.sh [--program] <build-dir> [cmake options…]
#   --program  build only the program, not the native tests
set -euo pipefail
cd "$(dirname "$0")/.."
targets=()
if [ "${1:-}" = "--program" ]; then
  targets=(--target orbalune)
  shift
fi
build_dir="${1:-build}"
shift || true
# A release program embeds a web build that talks to the real service, not the local one.
web_env=()
for option in "$@"; do
  [[ "$option" == "-DORBALUNE_RELEASE=ON" ]] && web_env=(ORBALUNE_RELEASE=1)
done

# The web build is made again only when something it is made from, or the kind of build, changed
# since the last one; a web build made by anything else in the meantime counts as a change.
stamp=app/.web-build-stamp
kind="${web_env[*]:-local} ${VITE_ORBALUNE_API_BASE_URL:-}"
web_build_current() {
  [ -f "$stamp" ] && [ -f app/dist/index.html ] && [ "$(cat "$stamp")" = "$kind" ] &&
    [ ! app/dist/index.html -nt "$stamp" ] &&
    [ -z "$(find app \( -path app/node_modules -o -path app/dist -o -path app/test-results \) -prune -o \
      -type f -newer "$stamp" -print -quit)" ] &&
    [ ! config/build-settings.json -nt "$stamp" ]
}
if ! web_build_current; then
  rm -f "$stamp"
  (cd app && env "${web_env[@]}" npm run --silent build)
  printf '%s' "$kind" >"$stamp"
fi

# An existing build folder configures itself again when its lists change; new options need cmake.
if (($#)) || [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S . -B "$build_dir" -G Ninja "$@" >/dev/null
fi
cmake --build "$build_dir" "${targets[@]}"
