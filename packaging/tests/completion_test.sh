#!/usr/bin/env bash
# The bash completion of lamspec, as bash calls it: the line split at blanks
# and at "=" (bash's word breaks), the function asked for the last word.
# Also: it offers exactly the options that `lamspec --help` lists.
#   completion_test.sh COMPLETION_FILE LAMSPEC
set -uo pipefail
file=$1 lamspec=$2
failures=0
# The completion asks the program it completes for its options.
PATH=$(dirname "$lamspec"):$PATH
compopt() { :; }  # only inside a real completion
# shellcheck source=/dev/null
source "$file"

complete_line() {
  COMP_LINE=$1
  COMP_POINT=${#1}
  local split=${1//=/ = }
  read -ra COMP_WORDS <<<"$split"
  [[ $1 == *[[:blank:]] ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _lamspec
  echo "${COMPREPLY[*]}"
}

expect() {
  local got
  got=$(complete_line "$1")
  if [ "$got" != "$2" ]; then
    echo "FAIL: '$1' completes to '$got', expected '$2'"
    failures=$((failures + 1))
  fi
}

expect "lamspec --el" "--elements"
expect "lamspec --elements " "Cu= Ni= Fe= Zn= Co="
expect "lamspec --elements C" "Cu= Co="
# After "Cu=10," bash replaces only "10,N", the part after the last "=".
expect "lamspec --elements Cu=10,N" "10,Ni="
expect "lamspec --elements cu=10,Ni=5," "5,Fe= 5,Zn= 5,Co="
expect "lamspec --elements=" "Cu= Ni= Fe= Zn= Co="
expect "lamspec --elements Cu=1" ""
expect "lamspec --seed " ""
expect "lamspec --json --no-" "--no-wait"
expect "lamspec --noise " ""
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/results"
expect "lamspec --outdir $scratch/res" "$scratch/results/"
touch "$scratch/points.txt"
expect "lamspec --data $scratch/poi" "$scratch/points.txt"
expect "lamspec --data x --elements Cu,N" "Cu,Ni"
touch "$scratch/a.csv" "$scratch/b.csv"
expect "lamspec --merge $scratch/a.csv $scratch/b" "$scratch/b.csv"
expect "lamspec --merge $scratch/a.csv --outdir $scratch/res" "$scratch/results/"
expect "lamspec --replicas 5 --jobs " ""
expect "lamspec --merge $scratch/a.csv --verify " "sample all"
expect "lamspec --merge $scratch/a.csv --verify=a" "all"
expect "lamspec --merge $scratch/a.csv --verify all $scratch/b" "$scratch/b.csv"
expect "lamspec --solver e" "exact"

# Every option of the help text, and nothing else.
listed=$("$lamspec" --help | sed -n '/^Options:/,/^[^ ]/p' | grep -oE '^  (-h, )?--[a-z-]+' | sed 's/.*--/--/' | sort | tr '\n' ' ')
offered=$(complete_line "lamspec --" | tr ' ' '\n' | sort | tr '\n' ' ')
if [ "$listed" != "$offered" ]; then
  echo "FAIL: the help lists '$listed', the completion offers '$offered'"
  failures=$((failures + 1))
fi
exit $((failures > 0))
