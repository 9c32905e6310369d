#!/usr/bin/env bash
# Stops the private cluster that start_cluster.sh started in DIR: its jobs first (their steps
# outlive slurmd), then the daemons named by its pid files (every node's), and nothing else.
#   stop_cluster.sh DIR
set -uo pipefail

dir=${1:?usage: stop_cluster.sh DIR}
if [ ! -d "$dir" ]; then
  echo "stop_cluster.sh: no cluster in $dir: nothing to stop"
  exit 0
fi
dir=$(cd "$dir" && pwd)
export SLURM_CONF="$dir/slurm.conf" PATH="$PATH:/usr/sbin"

if [ -e "$dir/slurmctld.pid" ] && [ -e "$SLURM_CONF" ]; then
  scancel --user="$(id -un)" >/dev/null 2>&1 || true
  for _ in $(seq 50); do
    [ -z "$(squeue -h -t pending,running,completing -o %i 2>/dev/null)" ] && break
    sleep 0.1
  done
fi

# Whether a process runs: one that has ended but is not yet collected by its parent (a zombie,
# when nothing reaps the daemons promptly) has ended.
running() {
  local state
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)
  [ -n "$state" ] && [ "$state" != Z ]
}

stopped=()
# Ends the process the pid file names, if it is still `program`, which wrote it.
stop() {
  local file=$1 program=$2 pid
  [ -e "$file" ] || return 0
  pid=$(cat "$file" 2>/dev/null || true)
  if [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$program" ]; then
    stopped+=("$program ($pid)")
    kill "$pid" 2>/dev/null
    for _ in $(seq 100); do running "$pid" || break; sleep 0.1; done
    running "$pid" && kill -9 "$pid" 2>/dev/null
  fi
  rm -f "$file"
}
# each node's slurmd (slurmd.NODE.pid; slurmd.pid from a cluster started before nodes had their
# own), then the controller, then munged
for file in "$dir"/slurmd.pid "$dir"/slurmd.*.pid; do stop "$file" slurmd; done
stop "$dir/slurmctld.pid" slurmctld
stop "$dir/munged.pid" munged
if [ -e "$dir/run-dir" ]; then
  run_dir=$(cat "$dir/run-dir")
  case $run_dir in /tmp/brelt-slurm.*) rm -rf "$run_dir" ;; esac
  rm -f "$dir/run-dir"
fi
if [ ${#stopped[@]} -gt 0 ]; then
  echo "stop_cluster.sh: stopped the cluster in $dir: ${stopped[*]}"
else
  echo "stop_cluster.sh: no daemon of the cluster in $dir was running"
fi
exit 0
