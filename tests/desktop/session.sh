#!/usr/bin/env bash
# Inside a virtual X server and a private D-Bus session: a window manager, then the desktop tests.
#   xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- bash tests/desktop/session.sh [node --test args]
set -euo pipefail
cd "$(dirname "$0")/../.."
openbox >/dev/null 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null || true' EXIT
# Give the window manager a moment to take the screen before the first window maps.
for _ in $(seq 1 50); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
done
# A test that hangs fails on its own instead of holding the whole run.
node --test --test-concurrency=1 --test-timeout=300000 "${@:-tests/desktop/}"
