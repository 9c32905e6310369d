#!/usr/bin/env bash
# Stops the private cluster that start_cluster.sh started in DIR: its jobs first (their steps
# outlive slurmd), then the daemons named by its pid files, and nothing else.
#   stop_cluster.sh DIR
set -uo pipefail

dir=${1:?usage: stop_cluster.sh DIR}
[ -d "$dir" ] || exit 0
dir=$(cd "$dir" && pwd)
export SLURM_CONF="$dir/slurm.conf" PATH="$PATH:/usr/sbin"

if [ -e "$dir/slurmctld.pid" ] && [ -e "$SLURM_CONF" ]; then
  scancel --user="$(id -un)" >/dev/null 2>&1 || true
  for _ in $(seq 50); do
    [ -z "$(squeue -h -t pending,running,completing -o %i 2>/dev/null)" ] && break
    sleep 0.1
  done
fi

# Ends the process a pid file names, if it is still the program that wrote it.
stop() {
  local file="$dir/$1.pid" program=$1 pid
  [ -e "$file" ] || return 0
  pid=$(cat "$file" 2>/dev/null || true)
  if [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$program" ]; then
    kill "$pid" 2>/dev/null
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$file"
}
stop slurmd
stop slurmctld
stop munged
exit 0
