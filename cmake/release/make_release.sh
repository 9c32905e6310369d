#!/usr/bin/env bash
# The release: each platform's configuration built and tested in its own build folder (as
# .ci/run builds them; a folder already built is only brought up to date), packed there with
# CPack, the archives gathered with their SHA256SUMS, then checked as a user would check them.
#   make_release.sh SOURCE_DIR RELEASE_DIR VERSION
set -euo pipefail
source_dir=$1 release_dir=$2 version=$3
cd "$source_dir"
# the platforms' builds are builds of their own, not part of the make that runs this
unset MAKEFLAGS MFLAGS MAKELEVEL
packages="$release_dir/packages"
rm -rf "$packages"
mkdir -p "$packages"

# workflow, build folder, platform
platforms=(
  "test build linux-x86_64"
  "test-linux32 build-m32 linux-i386"
  "test-windows-x64 build-win64 windows-x64"
  "test-windows-x86 build-win32 windows-x86"
)
. cmake/release/wine_session.sh
for entry in "${platforms[@]}"; do
  read -r workflow build platform <<<"$entry"
  echo "release: $platform ($workflow in $build/)"
  cmake --workflow --preset "$workflow"
  (cd "$build" && cpack -B "$packages/$platform" >/dev/null)
  mv "$packages/$platform"/BreltFX-"$version"-"$platform".* "$packages/"
  rm -rf "$packages/$platform"
done
(cd "$packages" && sha256sum BreltFX-"$version"-* > SHA256SUMS)
bash cmake/release/check_release.sh "$packages" "$source_dir" "$version"
echo "release: the archives and their sums are in $packages"
ls -l "$packages"
