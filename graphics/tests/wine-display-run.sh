#!/bin/sh
# Runs a Windows program under Wine on the X display in DISPLAY, for the
# window check; the other Windows tests run through wine-run.sh, which gives
# programs no display.
#
#   wine-display-run.sh WINE-RUN PREFIX WINE PROGRAM.exe [ARGUMENTS...]
#
# WINE-RUN (testsupport/wine-run.sh) makes the build's Wine prefix PREFIX,
# or waits for it, as for any test: here it is asked for Wine's version
# only. The program then runs in that prefix with the same settings and the
# display.
set -eu
wine_run=$1
prefix=$2
wine=$3
shift 3
[ -n "${DISPLAY:-}" ] || { echo "wine-display-run.sh: no DISPLAY" >&2; exit 1; }
"$wine_run" "$prefix" "$wine" --version >/dev/null
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
exec "$wine" "$@"
