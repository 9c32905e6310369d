#!/usr/bin/env bash
# The wheel as a user installs it: into a new virtual environment of the system's python3
# (which lends it its pytest), with no index and nothing of the build on any path; then, from
# an empty folder, `import hostsim` and the example suite under pytest, the plug-in registered
# by the wheel alone.
# usage: wheel_installs.sh PYTHON3 WHEEL EXAMPLES_DIR
set -euo pipefail
python3=$1 wheel=$2 examples=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$python3" -m venv --system-site-packages "$scratch/v"
"$scratch/v/bin/pip" install --quiet --no-index --disable-pip-version-check "$wheel"
mkdir "$scratch/elsewhere"
cp -r "$examples" "$scratch/elsewhere/suite"
cd "$scratch/elsewhere"
unset PYTHONPATH
where=$("$scratch/v/bin/python" -c 'import hostsim; print(hostsim.__file__)')
case $where in
  "$scratch/v/"*) ;;
  *) echo "hostsim came from $where, not the environment the wheel went into"; exit 1 ;;
esac
"$scratch/v/bin/python" -m pytest -p no:cacheprovider suite
