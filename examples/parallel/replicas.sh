#!/bin/sh
# A study of many noise draws with GNU parallel: shards of PER_JOB replicas,
# as many at a time as there are CPUs (one thread each), then one merge of
# their tables into OUT/replicas.csv and OUT/replicas.json, the files one
# lamspec --replicas TOTAL would write.
#
#   TOTAL=100000 PER_JOB=10000 OUT=study examples/parallel/replicas.sh --seed 7
#
# The arguments (the setup: --elements, --seed) go to every shard. LAMSPEC
# names the program (default: lamspec on the PATH); PARALLEL_OPTIONS go to
# parallel, for example "-S host1,host2" to spread the shards over machines
# that share OUT. The shards are OUT/part1 … OUT/partN.
set -eu
lamspec=${LAMSPEC:-lamspec}
total=${TOTAL:-100000}
per_job=${PER_JOB:-10000}
out=${OUT:-study}

# One line per shard: its first replica and its count.
shards=$(awk -v total="$total" -v per="$per_job" \
  'BEGIN { for (first = 0; first < total; first += per) print first, (total - first < per ? total - first : per) }')
# -q: the arguments reach lamspec as they are, blanks and all.
# shellcheck disable=SC2086
printf '%s\n' "$shards" |
  parallel ${PARALLEL_OPTIONS:-} --will-cite --halt now,fail=1 --colsep ' ' -q \
    "$lamspec" "$@" --first '{1}' --replicas '{2}' --jobs 1 --outdir "$out/part{#}"

# The shards of this study only, whatever else OUT holds.
count=$(printf '%s\n' "$shards" | wc -l)
set --
i=1
while [ "$i" -le "$count" ]; do
  set -- "$@" "$out/part$i/replicas.csv"
  i=$((i + 1))
done
exec "$lamspec" --merge "$@" --outdir "$out"
