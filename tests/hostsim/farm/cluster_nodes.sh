#!/usr/bin/env bash
# A private cluster of three nodes: each its own slurmd, name and port, all taking tasks at
# once; stop_cluster.sh ends every daemon it started.
#   cluster_nodes.sh SCRIPTS_DIR SCRATCH_DIR
set -euo pipefail
scripts=$1
dir=$2/cluster
rm -rf "$2" && mkdir -p "$2"
fail() { echo "FAIL: $*"; "$scripts/stop_cluster.sh" "$dir" >/dev/null 2>&1; exit 1; }

"$scripts/start_cluster.sh" "$dir" 1 3 >/dev/null || fail "the cluster did not start"
export SLURM_CONF=$dir/slurm.conf PATH="$PATH:/usr/sbin"
pids=$(cat "$dir"/slurmd.*.pid)
[ "$(echo "$pids" | wc -l)" -eq 3 ] || fail "not three node daemons: $pids"
ports=$(grep -o ' Port=[0-9]*' "$SLURM_CONF" | sort -u | wc -l)
[ "$ports" -eq 3 ] || fail "the nodes do not have a port each"

# one core a node: three tasks at once run one on each node
sbatch --array=0-2 --output=/dev/null --wrap='sleep 30' >/dev/null
nodes=
for _ in $(seq 300); do
  nodes=$(squeue -h --array -t running -o %N | sort | tr '\n' ' ')
  [ "$nodes" = "brelt-node1 brelt-node2 brelt-node3 " ] && break
  sleep 0.1
done
[ "$nodes" = "brelt-node1 brelt-node2 brelt-node3 " ] || fail "the tasks ran on: $nodes"

said=$("$scripts/stop_cluster.sh" "$dir")
[ "$(echo "$said" | grep -o 'slurmd ([0-9]*)' | wc -l)" -eq 3 ] || fail "stop said: $said"
for pid in $pids; do
  state=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -c1 || true)
  [ -z "$state" ] || [ "$state" = Z ] || fail "slurmd $pid still runs"
done
ls "$dir"/*.pid >/dev/null 2>&1 && fail "pid files are left: $(ls "$dir"/*.pid)"
echo "three nodes, each its own daemon and port, took a task each, and all stopped"
