#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite: the program as the run
# command builds it (without test hooks), native unit tests, web unit tests, the local service's
# tests, browser tests and the desktop tests of the real program under a virtual X server. Ends
# with one "N passed, N failed" line.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
logs="$root/build-test/logs"

bash scripts/setup.sh || exit 1
bash scripts/build.sh build-test -DORBALUNE_TEST_HOOKS=ON || exit 1
mkdir -p "$logs"

passed=0
failed=0
broken=()

# A suite's log without its colour codes.
plain_log() { sed 's/\x1b\[[0-9;]*m//g' "$logs/$1.log"; }

# Runs one suite, shows its output and adds its counts to the totals.
suite() {
  local name=$1
  shift
  echo "=== $name"
  local log="$logs/$name.log"
  "$@" 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
  local text
  text=$(plain_log "$name")
  local p=0 f=0
  if grep -qE "^[0-9]+ passed, [0-9]+ failed" <<<"$text"; then  # a runner's own plain summary
    local line
    line=$(grep -E "^[0-9]+ passed, [0-9]+ failed" <<<"$text" | tail -1)
    p=$(awk '{print $1}' <<<"$line")
    f=$(awk '{print $3}' <<<"$line")
  elif grep -qE "tests passed, [0-9]+ tests failed out of" <<<"$text"; then  # ctest
    local line
    line=$(grep -E "tests passed, [0-9]+ tests failed out of" <<<"$text" | tail -1)
    f=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    p=$(( $(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line") - f ))
  elif grep -qE "^# pass [0-9]+" <<<"$text"; then  # node --test
    p=$(grep -E "^# pass [0-9]+" <<<"$text" | tail -1 | awk '{print $3}')
    f=$(grep -E "^# fail [0-9]+" <<<"$text" | tail -1 | awk '{print $3}')
  elif grep -qE "^ +Tests +[0-9]+" <<<"$text"; then  # vitest
    local line
    line=$(grep -E "^ +Tests +[0-9]+" <<<"$text" | tail -1)
    p=$(grep -oE "[0-9]+ passed" <<<"$line" | awk '{print $1}')
    f=$(grep -oE "[0-9]+ failed" <<<"$line" | awk '{print $1}')
  fi
  p=${p:-0}
  f=${f:-0}
  if [ "$status" -ne 0 ] && [ "$f" -eq 0 ]; then f=1; fi
  passed=$((passed + p))
  failed=$((failed + f))
  [ "$status" -eq 0 ] || broken+=("$name")
}

# The program the README's run command builds has no test hooks; a fault only that build meets
# (code left inside a hooks-only block) must fail here too.
suite program-without-hooks bash scripts/build.sh --program build-program
suite native ctest --test-dir build-test --output-on-failure
suite generator node --test config/
suite app-unit bash -c "cd app && npx vitest run"
suite app-single-copies bash -c "cd app && node scripts/check-single-copies.mjs"
if grep -q '"test:dates"' app/package.json; then suite app-dates bash -c "cd app && npm run --silent test:dates"; fi
# The two suites that drive real windows end by a deadline, so one that hangs still leaves a verdict.
if grep -q '"test:browser"' app/package.json; then suite app-browser timeout -k 30s 40m bash -c "cd app && npm run --silent test:browser"; fi
if [ -f devservice/package.json ]; then suite devservice bash -c "cd devservice && npm test --silent"; fi
# After the dev service's suite, which builds the service these tests start.
if [ -f app/tests/sync/vitest.config.ts ]; then suite app-sync bash -c "cd app && npx vitest run --config tests/sync/vitest.config.ts"; fi
suite desktop timeout -k 30s 30m env ORBALUNE_BINARY="$root/build-test/orbalune" \
  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- bash tests/desktop/session.sh

echo
# CI shows only the end of this output, so each failing suite's failing tests are named here again.
for name in "${broken[@]}"; do
  echo "--- failing in $name:"
  # In the order printed, so each error stays beside its test; runners name a failure more than once.
  plain_log "$name" | grep -E "^ *(FAIL |not ok |×|✗)|\*\*\*Failed|Error:" | awk '!seen[$0]++' | head -40
done
if ((${#broken[@]})); then echo "failing suites: ${broken[*]}"; fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ ${#broken[@]} -eq 0 ]
