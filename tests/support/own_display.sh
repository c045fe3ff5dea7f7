#!/usr/bin/env bash
# Runs one test program on an X display of its own. Tests run side by side,
# and without a window manager every window opens at the same corner: on a
# shared display one test's window covers another's, which then (rightly)
# stops drawing. Falls back to the display it was given when Xvfb is absent.
set -uo pipefail

command -v Xvfb >/dev/null || exec "$@"

ready=$(mktemp)
trap 'rm -f "$ready"' EXIT
# -displayfd picks a free display number and writes it once the server
# accepts connections.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$ready" 2>/dev/null &
server=$!
for _ in $(seq 1 200); do
  [ -s "$ready" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
if [ ! -s "$ready" ]; then
  echo "own_display: Xvfb did not start" >&2
  kill "$server" 2>/dev/null
  exit 1
fi

DISPLAY=":$(tr -d '[:space:]' <"$ready")" "$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit "$status"
