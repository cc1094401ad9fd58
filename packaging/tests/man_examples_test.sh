#!/usr/bin/env bash
# Every example of a manual page, run as a user would type it: the page's
# .EX/.EE blocks, with groff's escapes read back, each in an empty folder of
# its own with the built programs on PATH, no display and no input. A block
# fails when its last command fails or when its shell cannot run a line
# ("command not found").
#   man_examples_test.sh PAGE BIN_DIR...
set -uo pipefail
page=$1
shift
path=$(IFS=:; echo "$*"):/usr/bin:/bin
failures=0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The blocks, one file each, as plain text; the page's Windows parts
# (.if \n[WIN] \{ ... .\}) are not for this shell.
awk -v dir="$scratch" '
  /^\.if \\n\[WIN\] \\\{/ { windows = 1; next }
  windows && /^\.\\\}/ { windows = 0; next }
  windows { next }
  /^\.EX/ { n++; inside = 1; next }
  /^\.EE/ { inside = 0; next }
  inside {
    gsub(/\\-/, "-"); gsub(/\\\[dq\]/, "\""); gsub(/\\\[aq\]/, "\047"); gsub(/\\\[ti\]/, "~")
    gsub(/\\\[rs\]/, "\\"); gsub(/\\e/, "\\"); gsub(/\\\\/, "\\")
    print > (dir "/block" n ".sh")
  }' "$page"

count=0
for block in "$scratch"/block*.sh; do
  [ -e "$block" ] || continue
  count=$((count + 1))
  # Examples for a Slurm cluster are run by the cluster test, on a cluster.
  if grep -q sbatch "$block"; then
    echo "example $count of $(basename "$page") needs a Slurm cluster: left to the cluster test"
    continue
  fi
  work=$(mktemp -d -p "$scratch")
  (cd "$work" && env -i PATH="$path" HOME="$work" GRAPH_DRIVER=memory timeout 60 bash "$block" \
     </dev/null >"$work.out" 2>"$work.err")
  status=$?
  if [ $status -ne 0 ] || grep -qE 'command not found|No such file or directory' "$work.err"; then
    echo "FAIL: example $count of $(basename "$page") (status $status):"
    sed 's/^/  | /' "$block"
    sed 's/^/  ! /' "$work.err"
    failures=$((failures + 1))
  fi
done
[ $count -gt 0 ] || { echo "FAIL: no examples found in $page"; exit 1; }
echo "$count examples of $(basename "$page") ran"
exit $((failures > 0))
