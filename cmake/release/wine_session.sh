# Sourced by the release with a folder of its own build (". wine_session.sh FOLDER"): Wine
# with its prefix there, so that two releases at once on one machine never share a prefix or
# a server, its server started and one throw-away program run before the Windows tests, so
# that CTest does not wait on Wine's helper processes. The server ends with the calling shell.
export WINEPREFIX="$1" WINEDEBUG=-all
mkdir -p "$WINEPREFIX"  # the server needs the folder; the first program fills it
wineserver -k 2>/dev/null || true  # one this prefix kept from an earlier run
trap 'wineserver -k 2>/dev/null || true' EXIT
wineserver -p
wine cmd /c exit
