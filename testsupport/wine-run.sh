#!/bin/sh
# Runs a Windows program under Wine for the tests of the Windows build.
#
#   wine-run.sh PREFIX WINE PROGRAM.exe [ARGUMENTS...]
#
# PREFIX is the build's own Wine prefix. The first run makes it (wineboot,
# some 20 seconds); runs that start meanwhile wait for it. Wine's server is
# kept a few seconds after the last program ends, so that programs run one
# after another do not start it again each time (a test run keeps one
# session for all its tests: wine-session.sh). Wine's own messages are off, and so
# are the Mono and Gecko installers, which a console program never needs.
# Nothing here needs a display or a standard input.
set -eu
prefix=$1
wine=$2
shift 2
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
wineboot=$(dirname "$wine")/wineboot
wineserver=$(dirname "$wine")/wineserver
mkdir -p "$(dirname "$prefix")"
(
  flock 9
  if [ ! -f "$prefix/.made" ]; then
    "$wineboot" -i >/dev/null 2>&1 </dev/null
    "$wineserver" -w
    touch "$prefix/.made"
  fi
) 9>"$prefix.lock"
"$wineserver" -p5 2>/dev/null || true
exec "$wine" "$@"
