#!/usr/bin/env bash
# The release: each platform's configuration built and tested in its own build folder (as
# .ci/run builds them; a folder already built is only brought up to date), installed stripped
# and packed (twice, from folders of different names, which must give the same bytes), the
# archives gathered with their SHA256SUMS, then checked as a user would check them.
#   make_release.sh SOURCE_DIR RELEASE_DIR VERSION
set -euo pipefail
source_dir=$1 release_dir=$2 version=$3
cd "$source_dir"
# the platforms' builds are builds of their own, not part of the make that runs this
unset MAKEFLAGS MFLAGS MAKELEVEL
packages="$release_dir/packages"
staging="$release_dir/staging"
rm -rf "$packages" "$staging"
mkdir -p "$packages" "$staging"
# every member's time is the commit's, so that a later packing of it is the same bytes
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || true)}
if [ -z "$epoch" ]; then
  echo "release: not a git checkout; set SOURCE_DATE_EPOCH to the time of its sources" >&2
  exit 1
fi
export SOURCE_DATE_EPOCH="$epoch"  # also the time the Windows strip writes into each file

# workflow, its configure preset, build folder, platform
platforms=(
  "test default build linux-x86_64"
  "test-linux32 linux32 build-m32 linux-i386"
  "test-windows-x64 windows-x64 build-win64 windows-x64"
  "test-windows-x86 windows-x86 build-win32 windows-x86"
)
# Build folders that the caller has just built and tested from these very sources (.ci/run's
# test stage leaves build/ so): each is brought up to date and packed, not tested again.
tested=" ${BRELT_RELEASE_TESTED:-} "
. cmake/release/wine_session.sh "$release_dir/wine-prefix"
for entry in "${platforms[@]}"; do
  read -r workflow preset build platform <<<"$entry"
  if [[ $tested == *" $build "* ]]; then
    echo "release: $platform ($build/ brought up to date; its tests passed just before)"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
  else
    echo "release: $platform ($workflow in $build/)"
    cmake --workflow --preset "$workflow"
  fi
  case $platform in linux-*) extension=tar.gz ;; *) extension=zip ;; esac
  top="BreltFX-$version-$platform"
  archive="$packages/$top.$extension"
  for packing in first second-packing-elsewhere; do
    cmake --install "$build" --prefix "$staging/$packing/$top" --strip >/dev/null
    python3 cmake/release/pack_archive.py "$staging/$packing/$top" "$staging/$packing.$extension" "$epoch"
  done
  if ! cmp -s "$staging/first.$extension" "$staging/second-packing-elsewhere.$extension"; then
    echo "release: two packings of $platform differ" >&2
    exit 1
  fi
  mv "$staging/first.$extension" "$archive"
  rm -rf "${staging:?}"/*
  echo "release: $platform built, tested and packed; $SECONDS s so far"
done
rm -rf "$staging"
(cd "$packages" && sha256sum BreltFX-"$version"-* > SHA256SUMS)
bash cmake/release/check_release.sh "$packages" "$source_dir" "$version"
echo "release: the archives and their sums are in $packages"
ls -l "$packages"
