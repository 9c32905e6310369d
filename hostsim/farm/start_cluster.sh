#!/usr/bin/env bash
# Starts a private Slurm cluster (munged, slurmctld, and a slurmd for each node) in a folder of
# its own, without systemd, and waits until it runs a job and every node is up. Prints the line
# to export SLURM_CONF.
#   start_cluster.sh DIR [CPUS] [NODES]
# CPUS cores a node (default: this machine's), NODES nodes (default 1): one node is
# brelt-node; several are brelt-node1, brelt-node2, ..., each a slurmd of its own with its own
# port, spool, pid file and log, all on this machine. A cluster of several nodes notices a node
# that stops answering within about 10 s and runs the tasks it requeues after a 10 s hold
# (Slurm's own 120 s would outlast a test); one node keeps a 30 s node time-out and that hold.
# Ports come from BRELT_SLURM_PORT (the controller's; the nodes' are the next ones); without
# it, the first free run from 16817 on, so that clusters of several build folders can run at
# once. stop_cluster.sh DIR ends exactly what this started.
set -euo pipefail

dir=${1:?usage: start_cluster.sh DIR [CPUS] [NODES]}
cpus=${2:-$(nproc)}
nodes=${3:-1}
case $nodes in
  '' | *[!0-9]* | 0) echo "start_cluster: NODES is a count of 1 or more, not $nodes" >&2; exit 2 ;;
esac
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
# whether any of the cluster's ports from $1 on is taken
taken() {
  local at
  for at in $(seq "$1" $(($1 + nodes))); do listening "$at" && return 0; done
  return 1
}
port=${BRELT_SLURM_PORT:-}
if [ -z "$port" ]; then
  port=16817
  while taken "$port"; do port=$((port + nodes + 1)); done
fi
here=$(cd "$(dirname "$0")" && pwd)
for program in munged mungekey slurmctld slurmd sbatch squeue scancel; do
  command -v "$program" >/dev/null 2>&1 && continue
  [ -x "/usr/sbin/$program" ] && continue
  echo "start_cluster: $program is missing (Debian: slurmctld slurmd slurm-client munge)" >&2
  exit 1
done
export PATH="$PATH:/usr/sbin"

mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
if [ -e "$dir/slurmctld.pid" ] || [ -e "$dir/munged.pid" ]; then
  "$here/stop_cluster.sh" "$dir"  # a cluster left running there: a cold start begins empty
fi
rm -rf "$dir/munge" "$dir/ctld" "$dir/slurmd" "$dir/logs"
mkdir -p "$dir/munge" "$dir/ctld" "$dir/slurmd" "$dir/logs"
chmod 755 "$dir/munge"  # munged wants its socket's folder open to all; the key stays 600
# A socket's path has room for about a hundred bytes, and the daemons' sockets go in the
# munge and spool folders: a deep folder gets those two in a short one in /tmp instead, which
# stop_cluster.sh removes with the rest.
run_dir=$dir
if [ ${#dir} -gt 40 ]; then
  run_dir=$(mktemp -d /tmp/brelt-slurm.XXXXXX)
  echo "$run_dir" > "$dir/run-dir"
  mkdir -p "$run_dir/munge" "$run_dir/slurmd"
  chmod 755 "$run_dir" "$run_dir/munge"
fi
socket="$run_dir/munge/munge.socket"
user=$(id -un)
names=()
if [ "$nodes" -eq 1 ]; then
  names=(brelt-node)
else
  for n in $(seq "$nodes"); do names+=("brelt-node$n"); done
fi

mungekey --create --keyfile="$dir/munge/munge.key" >/dev/null 2>&1 ||
  { head -c 1024 /dev/urandom > "$dir/munge/munge.key"; }
chmod 600 "$dir/munge/munge.key"

cat > "$dir/slurm.conf" <<CONF
ClusterName=brelt
SlurmctldHost=localhost
SlurmctldPort=$port
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket$([ "$nodes" -gt 1 ] && echo ",cred_expire=10")
StateSaveLocation=$dir/ctld
SlurmdSpoolDir=$run_dir/slurmd/%n
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.%n.pid
SlurmctldLogFile=$dir/logs/slurmctld.log
SlurmdLogFile=$dir/logs/slurmd.%n.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
JobAcctGatherType=jobacct_gather/none
MailProg=/bin/true
SlurmdParameters=config_overrides
SchedulerType=sched/backfill
SchedulerParameters=batch_sched_delay=0
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MinJobAge=600
MaxArraySize=100001
MaxJobCount=100000
ReturnToService=2
SlurmctldTimeout=30
SlurmdTimeout=$([ "$nodes" -gt 1 ] && echo 10 || echo 30)
$(n=0; for name in "${names[@]}"; do
  n=$((n + 1))
  echo "NodeName=$name NodeAddr=127.0.0.1 Port=$((port + n)) Sockets=1 CoresPerSocket=$cpus ThreadsPerCore=1 State=UNKNOWN"
done)
PartitionName=render Nodes=$(IFS=,; echo "${names[*]}") Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$dir/slurm.conf"

# Each daemon in a session of its own, reading nothing, writing to files: nothing it inherits
# keeps a caller's pipes open.
start() {
  local name=$1
  shift
  setsid "$@" </dev/null >"$dir/logs/$name.out" 2>&1 &
}
start munged munged --force --socket="$socket" --key-file="$dir/munge/munge.key" \
  --pid-file="$dir/munged.pid" --log-file="$dir/logs/munged.log" --seed-file="$dir/munge/seed"
for _ in $(seq 50); do [ -S "$socket" ] && break; sleep 0.1; done
start slurmctld slurmctld -i -f "$SLURM_CONF"
for name in "${names[@]}"; do start "slurmd.$name" slurmd -N "$name" -f "$SLURM_CONF"; done

# The controller schedules nothing in its first seconds: ready once a no-op job has run.
ready=
for _ in $(seq 60); do
  if job=$(sbatch --parsable --job-name=brelt-ready --output=/dev/null \
             --wrap=true 2>/dev/null); then
    for _ in $(seq 100); do
      state=$(squeue -h -j "$job" -t all -o %T 2>/dev/null || true)
      if [ "$state" = COMPLETED ]; then ready=1; break; fi
      sleep 0.1
    done
    break
  fi
  sleep 0.2
done
# and every node up: a job runs on one of them
if [ -n "$ready" ] && [ "$nodes" -gt 1 ]; then
  ready=
  for _ in $(seq 100); do
    up=$(sinfo -h -N -t idle,mixed,allocated -o %N 2>/dev/null | sort -u | wc -l)
    if [ "$up" -eq "$nodes" ]; then ready=1; break; fi
    sleep 0.2
  done
fi
if [ -z "$ready" ]; then
  echo "start_cluster: the cluster in $dir did not run a job; its logs are in $dir/logs" >&2
  tail -n 20 "$dir/logs/"*.log >&2 || true
  "$here/stop_cluster.sh" "$dir"
  exit 1
fi
echo "export SLURM_CONF=$SLURM_CONF"
