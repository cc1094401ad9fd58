#!/usr/bin/env bash
# Measures every speed figure that bench/README.md and DEVELOPMENT.md quote,
# in one run, and prints the table the README shows: the date, the
# processor and the load first, then one row a figure. Times that are
# compared are taken side by side (run_times: rotated rounds, medians of the
# per-round ratios); instruction counts (callgrind) do not drift.
#
#   bench/figures.sh [BUILD]   (BUILD: the release build, build/release)
#
# FIGURES_ROUNDS (default 300) sets the rounds of whole runs,
# FIGURES_REPLICAS (default 20000) the size of the studies. Needs
# valgrind, taskset, script (util-linux), Debian's NumPy for the exact
# study's peer (/usr/bin/python3) and, for the window's first frame,
# xvfb-run; ./dev.sh bench installs them and builds what is timed.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build/release}" && pwd)
rounds=${FIGURES_ROUNDS:-300}
replicas=${FIGURES_REPLICAS:-20000}
lamspec=$build/lamspec/lamspec
run_times=$build/bench/run_times
cpus=$(nproc)

scratch=$(mktemp -d "$([ -d /dev/shm ] && echo /dev/shm || echo /tmp)/lamspec-figures.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cc -O2 -static -o "$scratch/empty_static" "$here/bench/empty_static.c"
empty=$scratch/empty_static

row() { printf '| %s | %s | %s |\n' "$1" "$2" "$3"; }
# Field $2 of the line of run_times' output for the command $1.
pick() { awk -F'\t' -v label="$1" -v field="$2" '$5 == label { print $field }'; }

processor=$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')
echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC') on $processor ($cpus CPUs), load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| figure | measured | against |"
echo "|---|---|---|"

# The whole run and the early stop, on the memory screen in a folder in
# memory, against /bin/true and the empty static program, all in one set of
# rounds.
cd "$scratch"
times=$(GRAPH_DRIVER=memory "$run_times" "$rounds" /bin/true :: "$empty" :: "$lamspec" --no-wait :: \
  87=N "$lamspec" :: 87=Y /bin/true)
run_us=$(pick "$lamspec --no-wait" 1 <<<"$times")
true_us=$(pick /bin/true 1 <<<"$times")
empty_us=$(pick "$empty" 1 <<<"$times")
row "whole run (--no-wait, memory screen, tmpfs)" \
  "$(pick "$lamspec --no-wait" 2 <<<"$times")× /bin/true, $(pick "$lamspec --no-wait" 3 <<<"$times")× the empty static program" \
  "${run_us} µs; /bin/true ${true_us} µs, empty static ${empty_us} µs (medians)"
early=$(pick "87=N $lamspec" 1 <<<"$times")
early_true=$(pick "87=Y /bin/true" 1 <<<"$times")
row "early stop (87=N lamspec)" "$(awk -v a="$early" -v b="$early_true" 'BEGIN { printf "%.2f", a / b }')× 87=Y /bin/true" \
  "${early} µs against ${early_true} µs (medians)"
row "page faults of one run" "$(pick "$lamspec --no-wait" 4 <<<"$times")" \
  "empty static $(pick "$empty" 4 <<<"$times"), /bin/true $(pick /bin/true 4 <<<"$times"), early stop $(pick "87=N $lamspec" 4 <<<"$times")"

# Instructions, user and kernel start alike, as callgrind counts them.
count() { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" </dev/null 2>&1 >/dev/null |
  sed -n 's/.*Collected : //p'; }
run_ir=$(GRAPH_DRIVER=memory count "$lamspec" --no-wait)
empty_ir=$(count "$empty")
grouped() { sed ':a; s/\B[0-9]\{3\}\>/,&/; ta' <<<"$1"; }
row "instructions of one run (callgrind)" "$(grouped "$run_ir")" "the empty static program $(grouped "$empty_ir")"

# One replica against GSL's fit of the same points (its last line), and a
# study's replicas against a straightforward GSL fit of theirs; the fit's
# arithmetic, each operation in a loop of its own.
bench_out=$("$build/bench/replica_bench" 200 1 "$replicas" 2>/dev/null)
replica=$(grep '^ratio:' <<<"$bench_out")
row "one replica against GSL's nmsimplex2 (replica_bench)" "${replica#ratio: }" "medians of 200 rounds of 64, one pinned core"
study_line=$(grep '^a study of' <<<"$bench_out")
row "a study's $replicas replicas against a straightforward GSL fit (replica_bench)" \
  "$(sed 's/.*ratio \([0-9.]*\).*/\1/' <<<"$study_line")×" \
  "$(sed 's/^a study of [0-9]* replicas: \(.*\), ratio.*/\1/' <<<"$study_line"), one pinned core"
loops=$("$build/bench/x87_loops" 2>/dev/null)
loop_ns() { sed -n "s/^$1.*:[[:space:]]*\([0-9.]*\) ns.*/\1/p" <<<"$loops"; }
row "the fit's running sum of squares a point (x87_loops)" \
  "$(loop_ns 'running sum') ns, rounded to double through memory at each point as the fit's objective is" \
  "$(loop_ns 'the same kept') ns kept in the register, $(loop_ns 'the same in double') ns in double; a multiply-add through an 80-bit store and load $(loop_ns 'multiply-add through an 80') ns, through a double's $(loop_ns 'multiply-add through a double') ns"

# Studies: one thread, the same pinned to one core, and every CPU against
# as many independent one-thread processes splitting the same replicas;
# the two of each pair in turn, three times, the best of each kept.
study_s() {  # study_s [taskset -c N] lamspec ARGS...: seconds of one study
  local start end
  start=$(date +%s%N)
  "$@" </dev/null >/dev/null 2>&1
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}
best() { sort -n | head -1; }
one=() pinned=() threads=() independent=() exact=()
for _ in 1 2 3; do
  exact+=("$(study_s "$lamspec" --replicas "$replicas" --jobs 1 --solver exact --outdir "$scratch/s4")")
  one+=("$(study_s "$lamspec" --replicas "$replicas" --jobs 1 --outdir "$scratch/s1")")
  pinned+=("$(study_s taskset -c 0 "$lamspec" --replicas "$replicas" --jobs 1 --outdir "$scratch/s2")")
  threads+=("$(study_s "$lamspec" --replicas "$replicas" --jobs "$cpus" --outdir "$scratch/s3")")
  start=$(date +%s%N)
  share=$((replicas / cpus))
  for ((k = 0; k < cpus; ++k)); do
    "$lamspec" --first $((k * share)) --replicas "$share" --jobs 1 --outdir "$scratch/p$k" </dev/null >/dev/null 2>&1 &
  done
  wait
  end=$(date +%s%N)
  independent+=("$(((end - start) / 1000 * replicas / (share * cpus)))")
done
one_us=$(printf '%s\n' "${one[@]}" | best)
pinned_us=$(printf '%s\n' "${pinned[@]}" | best)
threads_us=$(printf '%s\n' "${threads[@]}" | best)
independent_us=$(printf '%s\n' "${independent[@]}" | best)
rate() { awk -v us="$1" -v n="$replicas" 'BEGIN { printf "%.0f", n / (us / 1e6) }'; }
row "a study of $replicas replicas, --jobs 1" "$(rate "$one_us") replicas/s, $(awk -v a="$one_us" -v b="$pinned_us" 'BEGIN { printf "%.3f", a / b }')× the time pinned to one core" \
  "pinned: $(rate "$pinned_us") replicas/s"
row "the same on $cpus threads" "$(rate "$threads_us") replicas/s, $(awk -v a="$independent_us" -v b="$threads_us" 'BEGIN { printf "%.2f", a / b }') of $cpus independent one-thread processes" \
  "$cpus processes: $(rate "$independent_us") replicas/s"
exact_us=$(printf '%s\n' "${exact[@]}" | best)
# The NumPy peer's time from its own clock (its start and imports not
# counted), the best of three, in the same minutes.
peer_s=$(for _ in 1 2 3; do
  env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE /usr/bin/python3 "$here/bench/peers/exact_study_numpy.py" "$replicas" \
    "$scratch/peer.csv" | sed -n 's/.* seconds \([0-9.]*\) .*/\1/p'
done | sort -n | head -1)
row "a study of $replicas replicas with --solver exact, --jobs 1" \
  "$(rate "$exact_us") replicas/s, $(awk -v a="$one_us" -v b="$exact_us" 'BEGIN { printf "%.1f", a / b }')× the simplex study's" \
  "the NumPy peer (bench/peers/exact_study_numpy.py, its fit and numpy.savetxt): $(awk -v n="$replicas" -v s="$peer_s" 'BEGIN { printf "%.0f", n / s }') replicas/s"

# The terminal picture and the figure's formats, each against the plain
# run in the same rounds. The terminal's run waits for input, at its end at
# once, in a pseudo-terminal of 160 x 50 of script's (the picture is drawn
# for the wait); the run on the memory screen there too.
in_pty() { echo "stty cols 160 rows 50; GRAPH_DRIVER=$1 TERM=xterm-256color $lamspec"; }
terminal=$("$run_times" "$((rounds / 3))" script -qec "$(in_pty memory)" /dev/null :: \
  script -qec "$(in_pty terminal)" /dev/null)
row "the terminal picture (GRAPH_DRIVER=terminal, a pseudo-terminal of 160 x 50)" \
  "$(awk -F'\t' 'NR == 2 { printf "%.2f", $2 }' <<<"$terminal")× the same run on the memory screen" \
  "$(awk -F'\t' 'NR == 2 { print $1 }' <<<"$terminal") µs against $(awk -F'\t' 'NR == 1 { print $1 }' <<<"$terminal") µs, both in script"
figures=$(GRAPH_DRIVER=memory "$run_times" "$((rounds / 3))" "$lamspec" --no-wait :: "$lamspec" --no-wait --figure f.svg :: \
  "$lamspec" --no-wait --figure f.pdf :: "$lamspec" --no-wait --figure f.png)
for format in svg pdf png; do
  with="$lamspec --no-wait --figure f.$format"
  row "the figure as .$format (--figure)" "$(pick "$with" 2 <<<"$figures")× the run without it" \
    "$(pick "$with" 1 <<<"$figures") µs against $(awk -F'\t' 'NR == 1 { print $1 }' <<<"$figures") µs"
done

# The window's first frame with the picture, against SDL's minimal window
# program started the same way, on a virtual X display; the two in turn.
if [ -x "$build/bench/first_frame" ] && command -v xvfb-run >/dev/null; then
  frames=$(xvfb-run -a -s "-screen 0 1024x768x24" bash -c "
    for i in 1 2 3; do
      '$build/bench/first_frame' 7 '$build/bench/sdl_minimal_window'
      GRAPH_DRIVER=window '$build/bench/first_frame' 7 '$lamspec'
    done" 2>/dev/null)
  sdl_ms=$(awk 'NR % 2 == 1' <<<"$frames" | sort -n | sed -n 2p)
  window_ms=$(awk 'NR % 2 == 0' <<<"$frames" | sort -n | sed -n 2p)
  row "the window's first frame (Xvfb)" "${window_ms} ms, $(awk -v a="$window_ms" -v b="$sdl_ms" 'BEGIN { printf "%+.1f", a - b }') ms from SDL's minimal window program" \
    "SDL's minimal window program ${sdl_ms} ms (medians of 7, the middle of 3)"
else
  row "the window's first frame" "not measured" "first_frame or xvfb-run missing"
fi
