#!/bin/sh
# Starts and ends the Wine session that the tests of the Windows build share.
#
#   wine-session.sh start|end WINE-RUN PREFIX WINE
#
# Wine's server and the system programs it starts (services, device and
# plug-and-play managers) inherit the standard output and error of the
# Windows program that happens to start them, and they live as long as any
# Wine program runs. A test whose program started them would be held open
# by CTest, which waits for the end of its output, until the slowest other
# test had ended. "start" therefore makes the prefix (through WINE-RUN,
# testsupport/wine-run.sh), starts a server that stays until it is ended,
# and lets one small program start the system programs, all with their
# standard streams on /dev/null; "end" stops the server and every Wine
# program of the prefix.
set -eu
action=$1
wine_run=$2
prefix=$3
wine=$4
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
wineserver=$(dirname "$wine")/wineserver
case $action in
  start)
    "$wine_run" "$prefix" "$wine" --version >/dev/null
    # A server left from an earlier run would end on its own timeout and
    # take the system programs with it: it is ended first.
    "$wineserver" -k </dev/null >/dev/null 2>&1 || true
    "$wineserver" -p </dev/null >/dev/null 2>&1
    "$wine_run" "$prefix" "$wine" cmd /c exit </dev/null >/dev/null 2>&1
    ;;
  end)
    "$wineserver" -k </dev/null >/dev/null 2>&1 || true
    ;;
  *)
    echo "wine-session.sh: start or end, not '$action'" >&2
    exit 2
    ;;
esac
