#!/usr/bin/env bash
# test.sh BUILD_DIR: the consumer test. Installs the tree built in BUILD_DIR
# into a temporary prefix, builds this game against the installed kits twice
# (through find_package, and through pkg-config), each with -Werror, and plays
# each build once against the local analytics service; then asks the
# installed widget program for one live activity. Fails at the first step
# that goes wrong, and removes its folder at the end.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/consumer-game.XXXXXX")
service_pid=""
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "consumer test: $*" >&2; exit 1; }
step() { echo "consumer test: $*"; }

# Runs a command with its output in LOG, shown only when it fails.
logged() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "failed: $*"; }
}

prefix=$work/prefix
step "installing into $prefix"
logged "$work/install.log" cmake --install "$build" --prefix "$prefix"

step "building the game through find_package"
logged "$work/configure.log" cmake -S "$here" -B "$work/game" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
logged "$work/build.log" cmake --build "$work/game"

step "building the game through pkg-config"
export PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name TovelAnalyticsKit.pc)")
libdir=$(pkg-config --variable=libdir TovelAnalyticsKit)
# shellcheck disable=SC2046
logged "$work/pkg-config.log" c++ -std=c++20 -Wall -Wextra -Wpedantic -Werror "$here/main.cpp" \
  -o "$work/consumer-game-pc" $(pkg-config --cflags --libs TovelAnalyticsKit TovelBillingKit TovelAppleSignInKit) \
  -Wl,-rpath,"$libdir"

# The local analytics service, its input held open until the end.
mkfifo "$work/service.in"
"$build/bin/analytics-service" --dir "$work/service" <"$work/service.in" >"$work/service.out" 2>&1 &
service_pid=$!
exec 3>"$work/service.in"
for _ in $(seq 100); do
  grep -q '^listening ' "$work/service.out" 2>/dev/null && break
  sleep 0.1
done
announcement=$(grep '^listening ' "$work/service.out") || { cat "$work/service.out" >&2; fail "the service did not start"; }
port=$(sed -n 's/^listening port=\([0-9]*\) ca=.*/\1/p' <<<"$announcement")
ca=$(sed -n 's/.* ca=\(.*\) dir=.*/\1/p' <<<"$announcement")
reports=$(sed -n 's/.* log=\(.*\)$/\1/p' <<<"$announcement")

# The game's bundle: the smallest Info.plist with which the kit reports to
# the local service.
mkdir -p "$work/bundle"
cat >"$work/bundle/Info.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleIdentifier</key>
	<string>com.example.consumergame</string>
	<key>CFBundleVersion</key>
	<string>1</string>
	<key>TovelAPIProductionHost</key>
	<string>127.0.0.1:$port</string>
</dict>
</plist>
PLIST

play() {
  local name=$1 program=$2
  step "playing the $name build"
  PLATFORM_BUNDLE=$work/bundle PLATFORM_APP_CONTAINER=$work/app-$name PLATFORM_DEVICE_HOME=$work/device \
    PLATFORM_TRUST_ANCHORS=$ca logged "$work/play-$name.log" "$program" "$name"
  grep -q '"linked_by":"'"$name"'"' "$reports" || { cat "$reports" >&2; fail "no event of the $name build reached the service"; }
}
play cmake "$work/game/consumer-game"
play pkg-config "$work/consumer-game-pc"

step "asking the installed widget for one live activity"
widget=$(cat "$work/game/widget-program.txt")
[ "$(pkg-config --variable=program Lumenwidget)" -ef "$widget" ] ||
  fail "pkg-config and the CMake package name different widget programs"
mkdir -p "$work/snapshots"
cat >"$work/widget-request.json" <<'JSON'
{"device": {"lockScreenWidth": 393, "scale": 2}, "activities": [{"id": "a1", "data": {"endTimestamp": 1798729200, "descriptionText": "Feed your pet"}}], "presentations": ["lockScreen"]}
JSON
PLATFORM_CLOCK=virtual PLATFORM_CLOCK_START=1798725600 PLATFORM_WIDGET_REQUEST=$work/widget-request.json \
  PLATFORM_WIDGET_SNAPSHOTS=$work/snapshots logged "$work/widget.log" "$widget"
[ -s "$work/snapshots/a1.lockScreen.png" ] || fail "the widget drew no lock-screen picture"
step "passed"
