#!/usr/bin/env bash
# The fit of an energy spectrum of one's own, timed against the number of
# points: examples/spectra/mn_fe_cu.py makes Mn, Fe and Cu on a linear
# background with Poisson counts over 0.005–20.48 keV in N channels, and
# lamspec fits it as its manual's example does (reference lines, Gaussian,
# a linear background, weighted by the counts, a free width and shift).
# Beside it, the same method written with NumPy and SciPy
# (bench/peers/varpro_numpy.py) at the sizes it manages in a few seconds.
# Prints one table row per size: the whole program's wall time (median of
# the rounds, start, reading and writing included), its peak memory, the
# time per point, and the peer's fit alone (its import and file reading
# left out).
#
#   bench/spectrum_fit.sh [BUILD]   (BUILD: the release build, build/release)
#
# SPECTRUM_SIZES (default "4096 16384 65536 262144 1048576") sets the sizes,
# SPECTRUM_ROUNDS (default 5) the rounds, SPECTRUM_PEER_MOST (default 65536)
# the largest size the peer fits. Needs python3-numpy, python3-scipy and
# python3-xraylib (./dev.sh bench installs them) and GNU time.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build/release}" && pwd)
lamspec=$build/lamspec/lamspec
sizes=${SPECTRUM_SIZES:-4096 16384 65536 262144 1048576}
rounds=${SPECTRUM_ROUNDS:-5}
peer_most=${SPECTRUM_PEER_MOST:-65536}
python=/usr/bin/python3

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
now() { date +%s.%N; }

echo "| points | lamspec (whole run) | peak memory | per point | NumPy/SciPy peer (fit alone) | peer over lamspec |"
echo "|---:|---:|---:|---:|---:|---:|"
for n in $sizes; do
  "$python" "$here/examples/spectra/mn_fe_cu.py" --channels "$n" "s$n.dat"
  args=(--data "s$n.dat" --axis keV --line-data reference --elements Mn,Fe,Cu --shape gaussian --width 0.15
    --background 1 --weighted --noise counts --free width,shift --json --no-wait --outdir "fit$n")
  times=() memory=()
  for ((r = 0; r < rounds; r++)); do
    start=$(now)
    /usr/bin/time -f '%M' -o mem.txt env GRAPH_DRIVER=memory "$lamspec" "${args[@]}" >/dev/null </dev/null
    times+=("$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')")
    memory+=("$(cat mem.txt)")
  done
  seconds=$(printf '%s\n' "${times[@]}" | median)
  kb=$(printf '%s\n' "${memory[@]}" | median)
  peer="–" ratio="–"
  if ((n <= peer_most)); then
    peer_times=()
    for ((r = 0; r < (rounds < 3 ? rounds : 3); r++)); do
      peer_times+=("$("$python" "$here/bench/peers/varpro_numpy.py" "s$n.dat" | sed -n 's/^seconds \([0-9.]*\).*/\1/p')")
    done
    peer_seconds=$(printf '%s\n' "${peer_times[@]}" | median)
    peer=$(awk -v s="$peer_seconds" 'BEGIN { printf "%.3f s", s }')
    ratio=$(awk -v p="$peer_seconds" -v s="$seconds" 'BEGIN { printf "%.1f×", p / s }')
  fi
  awk -v n="$n" -v s="$seconds" -v kb="$kb" -v peer="$peer" -v ratio="$ratio" 'BEGIN {
    printf "| %d | %.3f s | %.1f MB | %.2f µs | %s | %s |\n", n, s, kb / 1024, s / n * 1e6, peer, ratio }'
done
