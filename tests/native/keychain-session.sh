#!/usr/bin/env bash
# Runs the keychain tests inside a private D-Bus session, never against the user's own keyring:
#   keyring: a fresh gnome-keyring in a temporary home, its login collection created and unlocked;
#   locked:  the same, for the tests that lock the collection (no prompt can unlock it again);
#   bare:    a bus on which no secret service runs or can be started.
#   tests/native/keychain-session.sh keyring|locked|bare <keychain_tests binary> [gtest arguments…]
set -euo pipefail
mode=${1:?mode: keyring, locked or bare}
binary=${2:?path of the keychain test binary}
shift 2

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
chmod 700 "$home"
mkdir -m 700 -p "$home/data" "$home/config" "$home/cache" "$home/run"
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache \
  XDG_RUNTIME_DIR=$home/run ORBALUNE_KEYCHAIN_TEST_BUS=$mode
unset GNOME_KEYRING_CONTROL

# A bus without service directories: nothing is ever started by activation, so the only secret
# service on it is the one started below, if any.
cat >"$home/bus.conf" <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF

case $mode in
  keyring | locked)
    [ "$mode" = keyring ] && filter="KeychainTest.*" || filter="KeychainLockedTest.*"
    # shellcheck disable=SC2016
    dbus-run-session --config-file="$home/bus.conf" -- bash -c '
      set -euo pipefail
      printf %s "test-keyring-password" | gnome-keyring-daemon --foreground --unlock --components=secrets \
        >/dev/null 2>&1 &
      daemon=$!
      trap "kill $daemon 2>/dev/null || true" EXIT
      for _ in $(seq 1 100); do
        dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
          org.freedesktop.Secret.Service.ReadAlias string:default 2>/dev/null | grep -q collection/ && break
        sleep 0.1
      done
      filter=$1
      shift
      "$0" --gtest_filter="$filter" "$@"
    ' "$binary" "$filter" "$@"
    ;;
  bare)
    dbus-run-session --config-file="$home/bus.conf" -- "$binary" --gtest_filter="KeychainWithoutStoreTest.*" "$@"
    ;;
  *)
    echo "keychain-session.sh: unknown mode $mode" >&2
    exit 2
    ;;
esac
