# Sourced by .ci/run and the release: Wine with a prefix of our own, its server started and
# one throw-away program run before the Windows tests, so that CTest does not wait on Wine's
# helper processes. The server ends with the calling shell.
export WINEPREFIX="${WINEPREFIX:-$HOME/.wine-brelt}" WINEDEBUG=-all
mkdir -p "$WINEPREFIX"  # the server needs the folder; the first program fills it
wineserver -k 2>/dev/null || true  # one left by an earlier run would refuse a second
trap 'wineserver -k 2>/dev/null || true' EXIT
wineserver -p
wine cmd /c exit
