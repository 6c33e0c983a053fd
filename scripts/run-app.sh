#!/usr/bin/env bash
# Installs what is missing, builds the program and runs it against the local service: the API on
# 127.0.0.1:3010 and the web app (app/dist) on 127.0.0.1:5180, where the service's sign-in links
# point. The service is started here unless one already listens; what was started here stops when
# the program ends (Quit from the tray, or Control+C).
#   ORBALUNE_BUILD_DIR  the build folder (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run-app: no display found; set DISPLAY (or run under xvfb-run) to see the window" >&2
  exit 1
fi

build_dir=${ORBALUNE_BUILD_DIR:-build}
web_app=http://127.0.0.1:5180

bash scripts/setup.sh
bash scripts/build.sh --program "$build_dir"

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

service_pid=""
app_pid=""
stop() {
  # Background children don't get the terminal's Control+C, so each is ended here.
  if [ -n "$app_pid" ]; then
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  fi
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

if listening 3010; then
  echo "run-app: using the service that already listens on 127.0.0.1:3010"
else
  service_args=(--quiet)
  serve_web_app=yes
  if listening 5180; then
    echo "run-app: something already listens on 127.0.0.1:5180; the sign-in links go to it"
    serve_web_app=no
  else
    service_args+=(--web-app-dir app/dist)
  fi
  if [ -n "$(find devservice/src devservice/package-lock.json devservice/tsconfig.json -newer devservice/dist/src/main.js \
    -print -quit 2>/dev/null)" ] || [ ! -f devservice/dist/src/main.js ]; then
    npm --prefix devservice run --silent build
  fi
  node devservice/dist/src/main.js "${service_args[@]}" &
  service_pid=$!
  until listening 3010; do
    if ! kill -0 "$service_pid" 2>/dev/null; then
      wait "$service_pid" || true
      service_pid=""
      echo "run-app: the local service did not start" >&2
      exit 1
    fi
    sleep 0.1
  done
  if [ "$serve_web_app" = yes ]; then
    echo "run-app: the browser version of the app is at $web_app/, signed in against the same service"
  fi
fi

program=$build_dir/orbalune
[[ $program == /* ]] || program=./$program
"$program" &
app_pid=$!
status=0
wait "$app_pid" || status=$?
app_pid=""
exit "$status"
