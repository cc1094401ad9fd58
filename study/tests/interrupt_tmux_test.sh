#!/bin/sh
# Ctrl-C during a study in a real terminal (a tmux pane of its own): the
# progress line shows, the program ends with the status of SIGINT (130 in
# the shell), leaves neither replicas.csv nor a temporary file, and the
# progress line is gone from the terminal.
#
#   interrupt_tmux_test.sh LAMSPEC TMUX
set -eu
lamspec=$1
tmux=$2
dir=$(mktemp -d)
server="study-$$"
t() { env -u TMUX "$tmux" -L "$server" -f /dev/null "$@"; }
trap 't kill-server 2>/dev/null || true; rm -rf "$dir"' EXIT
fail() {
  echo "FAIL: $*" >&2
  t capture-pane -p -t s >&2 || true
  exit 1
}
# Waits up to 30 s for the pane to show the text.
wait_for() {
  i=0
  while ! t capture-pane -p -t s | grep -qF -- "$1"; do
    i=$((i + 1))
    [ "$i" -le 300 ] || fail "the pane never showed '$1'"
    sleep 0.1
  done
}

t new-session -d -x 100 -y 10 -s s -c "$dir" "exec env PS1='$ ' TERM=tmux-256color sh"
wait_for '$'
t send-keys -t s "'$lamspec' --replicas 200000000 --outdir out" Enter
wait_for 'replicas  '
wait_for ' left'
t send-keys -t s C-c
# Only once the shell is back: a line typed ahead would move the cursor off
# the progress line before the program takes the line away.
i=0
until [ "$(t display-message -p -t s '#{pane_current_command}')" = sh ]; do
  i=$((i + 1))
  [ "$i" -le 300 ] || fail "the study did not end on Ctrl-C"
  sleep 0.1
done
t send-keys -t s 'echo "status=$?"' Enter
wait_for 'status='
pane=$(t capture-pane -p -t s)
echo "$pane" | grep -qx 'status=130' || fail "the status is not 130"
! echo "$pane" | grep -q '/200000000 replicas' || fail "the progress line is still on the terminal"
[ -d "$dir/out" ] || fail "no output folder"
[ -z "$(ls -A "$dir/out")" ] || fail "files are left: $(ls -A "$dir/out" | tr '\n' ' ')"
echo "tmux: Ctrl-C ended the study with status 130, no files left, the line restored"
