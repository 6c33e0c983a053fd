#!/usr/bin/env bash
# Installs what is missing, builds the app and runs it against the local service on
# 127.0.0.1:3010 (started here unless one already listens there).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh build

service_pid=""
if ! (exec 3<>/dev/tcp/127.0.0.1/3010) 2>/dev/null; then
  if [ -f devservice/package.json ]; then
    npm --prefix devservice start &
    service_pid=$!
    for _ in $(seq 1 100); do
      (exec 3<>/dev/tcp/127.0.0.1/3010) 2>/dev/null && break
      sleep 0.1
    done
  fi
fi
trap '[ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true' EXIT

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run-app: no display found; set DISPLAY (or run under xvfb-run) to see the window" >&2
  exit 1
fi
./build/orbalune
