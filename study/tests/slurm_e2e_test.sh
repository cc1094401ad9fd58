#!/bin/bash
# Slurm end to end on a real single-node cluster of the test's own, started
# and stopped here in a temporary folder, without systemd: munged with its
# own key and socket, slurmctld and slurmd in the foreground (as root, the
# cluster's SlurmUser), ports of their own. examples/slurm/replicas.sbatch
# itself runs as a job array of four tasks, examples/slurm/merge.sbatch as
# a job that waits for it (--dependency=afterok); every job must complete
# with exit code 0, and the merged files must be those of one lamspec
# --replicas over the whole range, byte for byte.
#
#   slurm_e2e_test.sh LAMSPEC EXAMPLES_SLURM_FOLDER
set -euo pipefail
lamspec=$1
examples=$2
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the test's cluster runs its daemons as root (SlurmUser=root); run the test as root"
  exit 77
fi

dir=$(mktemp -d)
# munged wants every folder above its socket open to all.
chmod 755 "$dir"
pids=()
stop_cluster() {
  if [ -n "${SLURM_CONF:-}" ] && [ -f "$SLURM_CONF" ]; then scancel --quiet --user=root 2>/dev/null || true; fi
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
}
trap 'stop_cluster; rm -rf "$dir"' EXIT
fail() {
  echo "FAIL: $*" >&2
  local log
  for log in "$dir"/log/* "$dir"/work/*.out; do
    [ -f "$log" ] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
  done
  exit 1
}
# Runs the command every tenth of a second until it succeeds, at most
# `seconds` long.
poll() {
  local seconds=$1 what=$2
  shift 2
  local i
  for ((i = 0; i < seconds * 10; ++i)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  fail "$what, after ${seconds} s"
}
# A TCP port nothing listens on now (a connection to it is refused).
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 40000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
  done
}

mkdir -p "$dir/munge" "$dir/log" "$dir/state" "$dir/spool" "$dir/work"
mungekey -c -k "$dir/munge/munge.key"
munged -F --key-file="$dir/munge/munge.key" --socket="$dir/munge/munge.socket.2" \
  --pid-file="$dir/munge/munged.pid" --seed-file="$dir/munge/munged.seed" --log-file="$dir/log/munged.log" \
  >"$dir/log/munged.out" 2>&1 &
pids+=($!)
poll 20 "munged did not make its socket" test -S "$dir/munge/munge.socket.2"

host=$(hostname -s)
export SLURM_CONF=$dir/slurm.conf
# The controller refuses a port another program took meanwhile: then again
# with other ports.
for attempt in 1 2 3 4 5; do
  cat >"$SLURM_CONF" <<CONF
ClusterName=lamspec-test
SlurmctldHost=$host(127.0.0.1)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge/munge.socket.2
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerParameters=batch_sched_delay=0
MailProg=/bin/true
ReturnToService=2
NodeName=$host NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
  slurmctld -D -i >"$dir/log/slurmctld.out" 2>&1 &
  pids+=($!)
  slurmd -D >"$dir/log/slurmd.out" 2>&1 &
  pids+=($!)
  node_idle() { sinfo -h -o %t | grep -qx idle; }
  for ((i = 0; i < 300; ++i)); do
    node_idle 2>/dev/null && break 2
    kill -0 "${pids[1]}" 2>/dev/null && kill -0 "${pids[2]}" 2>/dev/null || break
    sleep 0.1
  done
  [ "$attempt" -lt 5 ] || fail "the cluster did not come up"
  kill "${pids[1]}" "${pids[2]}" 2>/dev/null || true
  wait "${pids[1]}" "${pids[2]}" 2>/dev/null || true
  pids=("${pids[0]}")
  rm -rf "$dir/state"/* "$dir/spool"/*
done

cd "$dir/work"
export LAMSPEC=$lamspec PER_TASK=25 OUT=study
job=$(sbatch --parsable --array=0-3 --cpus-per-task=2 "$examples/replicas.sbatch" --seed 7 --elements Cu=1000,Ni=500)
merge=$(sbatch --parsable --dependency=afterok:"$job" "$examples/merge.sbatch" "$job")
no_jobs_left() { [ -z "$(squeue -h -o %i)" ]; }
poll 120 "the jobs did not end" no_jobs_left

# No accounting here: the controller's own record of each job says how it ended.
states=$( { scontrol show job "$job"; scontrol show job "$merge"; } | grep -o 'JobState=[A-Z_]* \|ExitCode=[0-9:]*' | tr -d ' ')
[ "$(grep -c '^JobState=COMPLETED$' <<<"$states")" = 5 ] || fail "not all five jobs completed: $states"
[ "$(grep -c '^ExitCode=0:0$' <<<"$states")" = 5 ] || fail "not every job ended with exit code 0: $states"

"$lamspec" --seed 7 --elements Cu=1000,Ni=500 --replicas 100 --outdir whole
for name in replicas.csv replicas.json; do
  cmp "study/$name" "whole/$name" || fail "$name of the merged array differs from the one study's"
done
[ "$(ls "study/parts-$job" | sort | tr '\n' ' ')" = "0 1 2 3 " ] || fail "other tasks than 0 to 3"
echo "slurm: a job array of four tasks and its merge job gave the files of one study"
