#!/usr/bin/env bash
# Checks the release as a user would: the sums; each archive's contents against the list; each
# plug-in's format, word size and exported entry points; what each plug-in needs (the host
# library and the system's run-times alone, on Linux nothing newer than glibc 2.28); the host
# library exporting the host interface alone; no trace of the build in any file or run path; the Linux x86-64 archive tried from an empty folder with nothing of the build on
# any search path; the Windows plug-ins loaded under Wine by the matching host build.
#   check_release.sh PACKAGES_DIR SOURCE_DIR VERSION
set -euo pipefail
packages=$(cd "$1" && pwd) source_dir=$(cd "$2" && pwd) version=$3
fail() {
  echo "release check: $*" >&2
  exit 1
}
(cd "$packages" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the archives"
plugins=(BreltFX_Swellkit_ForMaya2010 BreltParse_For_Maya QuorralBatch emberPush)
scratch=$(mktemp -d /tmp/brelt-release-check.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# the wheel's name holds the tags of the python3 it was built for
wheel=$(cd "$source_dir/build/wheel" && ls hostsim-"$version"-*.whl)

expected_files() {  # platform
  local top="BreltFX-$version-$1"
  {
    for plugin in "${plugins[@]}"; do
      echo "$top/plug-ins/$plugin.mll"
      echo "$top/plug-ins/$plugin.flags.json"  # its flags, for the host's help
    done
    echo "$top/scripts/demo.mel"
    echo "$top/README.md"
    echo "$top/LICENSE"
    (cd "$source_dir" && find docs -name '*.md' -o -name '*.png') | sed "s|^|$top/|"
    if [ "$1" = linux-x86_64 ]; then
      echo "$top/share/man/man1/hostsim.1"
      echo "$top/share/man/man1/kvt_follow.1"
      echo "$top/bin/hostsim"
      echo "$top/bin/kvt_report_page"
      echo "$top/bin/kvt_follow"
      echo "$top/bin/start_cluster.sh"
      echo "$top/bin/stop_cluster.sh"
      echo "$top/lib/libhostapi.so"
      echo "$top/lib/libhostsim_core.so"
      echo "$top/python/$wheel"
    fi
  } | sort
}

for platform in linux-x86_64 linux-i386 windows-x64 windows-x86; do
  case $platform in
    linux-*) archive="$packages/BreltFX-$version-$platform.tar.gz" ;;
    *) archive="$packages/BreltFX-$version-$platform.zip" ;;
  esac
  [ -f "$archive" ] || fail "no archive $archive"
  top="BreltFX-$version-$platform"
  listed=$(cmake -E tar tf "$archive" | grep -v '/$' | sort)
  [ "$listed" = "$(expected_files "$platform")" ] ||
    fail "$archive holds:"$'\n'"$listed"$'\n'"expected:"$'\n'"$(expected_files "$platform")"
  mkdir -p "$scratch/$platform"
  (cd "$scratch/$platform" && cmake -E tar xf "$archive")
  if [ "$platform" = linux-x86_64 ]; then
    # the wheel's files too, as pip lays them out
    python3 -m zipfile -e "$scratch/$platform/$top/python/$wheel" "$scratch/$platform/wheel-unpacked"
  fi
  if grep -rlF "$source_dir" "$scratch/$platform" >/dev/null; then
    fail "$platform: files name the build's folder: $(grep -rlF "$source_dir" "$scratch/$platform")"
  fi
  for plugin in "${plugins[@]}"; do
    file="$scratch/$platform/$top/plug-ins/$plugin.mll"
    case $platform in
      linux-x86_64) want="ELF64 Advanced Micro Devices X86-64" ;;
      linux-i386) want="ELF32 Intel 80386" ;;
      windows-x64) want="pei-x86-64" ;;
      windows-x86) want="pei-i386" ;;
    esac
    case $platform in
      linux-*)
        got="$(readelf -h "$file" | sed -n 's/^ *Class: *//p') $(readelf -h "$file" | sed -n 's/^ *Machine: *//p')"
        kind=elf tool=nm
        ;;
      *)
        got=$(objdump -f "$file" | sed -n 's/.*file format //p')
        kind=pe tool=objdump
        ;;
    esac
    [ "$got" = "$want" ] || fail "$plugin.mll of $platform is $got, not $want"
    cmake -DKIND=$kind -DTOOL=$tool -DFILE="$file" -P "$source_dir/tests/exports/check_exports.cmake" >/dev/null ||
      fail "$plugin.mll of $platform does not export exactly its three entry points"
    # what it needs: the host library and the system's run-times, the C++ run-time inside,
    # and on Linux no glibc symbol newer than 2.28
    case $platform in
      linux-x86_64) host_library="$source_dir/build/lib/libhostapi.so" floor=(--glibc-max 2.28) ;;
      linux-i386) host_library="$source_dir/build-m32/lib/libhostapi.so" floor=(--glibc-max 2.28) ;;
      windows-x64) host_library="$source_dir/build-win64/bin/libhostapi.dll" floor=() ;;
      windows-x86) host_library="$source_dir/build-win32/bin/libhostapi.dll" floor=() ;;
    esac
    case $platform in
      windows-x64) objdump_tool=x86_64-w64-mingw32-objdump ;;
      windows-x86) objdump_tool=i686-w64-mingw32-objdump ;;
      *) objdump_tool=objdump ;;
    esac
    needs=$(OBJDUMP=$objdump_tool python3 "$source_dir/tests/exports/check_needs.py" plugin "$file" \
      "$host_library" --static-runtime "${floor[@]}") ||
      fail "$plugin.mll of $platform needs what a studio machine may not have:"$'\n'"$needs"
    echo "$platform $needs"
  done
  if [[ $platform == linux-* ]]; then
    while IFS= read -r -d '' elf; do
      if readelf -d "$elf" 2>/dev/null | grep -E 'RUNPATH|RPATH' | grep -vF -e '[$ORIGIN/../lib]' -e '[$ORIGIN/lib]' -e '[$ORIGIN]' | grep -q .; then
        fail "$elf keeps a run path: $(readelf -d "$elf" | grep -E 'RUNPATH|RPATH')"
      fi
    done < <(find "$scratch/$platform" -type f \( -name '*.mll' -o -name '*.so' -o -perm -u+x \) -print0)
  fi
done

python3 "$source_dir/tests/exports/check_needs.py" host \
  "$scratch/linux-x86_64/BreltFX-$version-linux-x86_64/lib/libhostapi.so" "$source_dir/frame/host_api.h" >/dev/null ||
  fail "the archive's host library exports more than the host interface"

# Linux x86-64: the plug-ins tried from the archive alone, from an empty folder, with nothing
# of the build on any search path.
unpacked="$scratch/linux-x86_64/BreltFX-$version-linux-x86_64"
mkdir "$scratch/try"
cat > "$scratch/try/try.mel" <<'MEL'
loadPlugin BreltParse_For_Maya;
breltScriptsParse -type 1 -isBoolean 1;
print ("isBoolean " + $isBoolean + "\n");
unloadPlugin BreltParse_For_Maya;
loadPlugin BreltFX_Swellkit_ForMaya2010;
create3DFluid 4 4 4 4 4 4;
breltFluid -n fluidShape1 -resize 0 -resx 1 -resy 1 -resz 1;
unloadPlugin BreltFX_Swellkit_ForMaya2010;
loadPlugin emberPush;
particle -p 0 0 0;
emberPush -fn fluidShape1 -pn particleShape1 -ed 1 -eh 0 -ef 0 -kt 1;
unloadPlugin emberPush;
loadPlugin QuorralBatch;
file -rename "try.scene";
KVT -endFrame 1 -logPath "try.scene.log";
unloadPlugin QuorralBatch;
MEL
output=$(cd "$scratch/try" && env -i PATH=/usr/bin:/bin HOME="$scratch/try" \
  "$unpacked/bin/hostsim" --virtual-time try.mel 2>&1) || fail "the archive's shell failed:"$'\n'"$output"
for line in "BreltFX - BreltScript Parser Load Success." "isBoolean 1" "New Resolution 5 5 5" \
    "emberPush command executed!" "KTV Finish!" "BreltFX - KVT initialized"; do
  grep -qF "$line" <<<"$output" || fail "the archive's shell did not show \"$line\":"$'\n'"$output"
done
if grep -qF "$source_dir" <<<"$(cd "$scratch/try" && env -i PATH=/usr/bin:/bin LD_DEBUG=libs \
    "$unpacked/bin/hostsim" -c 'loadPlugin QuorralBatch; unloadPlugin QuorralBatch' 2>&1)"; then
  fail "the archive's shell looked for libraries in the build"
fi

# The archive's wheel installed as a user installs it, into a new environment with no index,
# and a session of it run from the empty folder.
/usr/bin/python3 -m venv "$scratch/venv"
"$scratch/venv/bin/pip" install --quiet --no-index --disable-pip-version-check \
  "$unpacked/python/$wheel" || fail "the archive's wheel did not install"
output=$(cd "$scratch/try" && env -i PATH=/usr/bin:/bin HOME="$scratch/try" "$scratch/venv/bin/python" -c '
import hostsim
with hostsim.Session(virtual_time=True) as host:
    host.load_plugin("BreltParse_For_Maya")
    host.mel("breltScriptsParse -type 1 -isBoolean 1")
    print("isBoolean", host.mel("$isBoolean"))' 2>&1) ||
  fail "the archive's wheel failed:"$'\n'"$output"
grep -qxF "isBoolean 1" <<<"$output" || fail "the archive's wheel did not publish the value:"$'\n'"$output"

# Windows: each plug-in of the archive loaded under Wine by the host build of its word size.
for platform in windows-x64 windows-x86; do
  case $platform in windows-x64) host="$source_dir/build-win64/bin/hostsim.exe" ;; *) host="$source_dir/build-win32/bin/hostsim.exe" ;; esac
  for plugin in "${plugins[@]}"; do
    output=$(cd "$scratch/$platform/BreltFX-$version-$platform" &&
      wine "$host" -c "loadPlugin \"plug-ins/$plugin.mll\"; unloadPlugin $plugin;" 2>&1) ||
      fail "$plugin.mll of $platform did not load under Wine:"$'\n'"$output"
  done
done
echo "release check: the sums, the contents, the plug-ins' formats and entry points, the archive and its wheel tried alone: all as expected"
