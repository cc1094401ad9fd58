#!/bin/sh
# GNU parallel end to end: examples/parallel/replicas.sh itself runs the
# shards of a study (one of them short) and merges them; the merged files
# are those of one lamspec --replicas over the whole range, byte for byte.
#
#   parallel_e2e_test.sh LAMSPEC SCRIPT
set -eu
lamspec=$1
script=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
fail() { echo "FAIL: $*" >&2; exit 1; }

LAMSPEC=$lamspec TOTAL=95 PER_JOB=20 OUT=study sh "$script" --seed 7 --elements Cu=1000,Fe=400 </dev/null ||
  fail "the parallel recipe failed"
"$lamspec" --seed 7 --elements Cu=1000,Fe=400 --replicas 95 --outdir whole
for name in replicas.csv replicas.json; do
  cmp "study/$name" "whole/$name" || fail "$name of the merged shards differs from the one study's"
done
[ "$(ls study)" = "$(printf 'part1\npart2\npart3\npart4\npart5\nreplicas.csv\nreplicas.json')" ] ||
  fail "other shards than five: $(ls study | tr '\n' ' ')"
[ "$(sed -n 3p study/part5/replicas.csv | cut -d, -f1)" = 80 ] || fail "the last shard does not start at replica 80"
[ "$(wc -l <study/part5/replicas.csv)" = 18 ] || fail "the last shard does not hold 15 replicas"
echo "parallel: five shards merged into the files of one study"
