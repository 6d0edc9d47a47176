#!/usr/bin/env bash
# Runs a test on a private virtual X server of its own. Tests that drive the pointer and the
# keyboard with xdotool cannot share a display with tests running in parallel (there is one
# pointer per display), so each such test gets its own server.
#   private_display.sh [--compositor] command [args...]
#   --compositor   also run a compositing manager, so windows with per-pixel alpha are composed
set -euo pipefail
compositor=0
if [ "${1:-}" = "--compositor" ]; then
  compositor=1
  shift
fi

number_file=$(mktemp)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -f "$number_file"
}
trap cleanup EXIT

# The server picks a free display number itself and writes it to fd 3. It does not reset when
# its last client leaves: a program that connects while it resets is refused, and the cases
# start programs one after the other.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$number_file" 2>/dev/null &
pids+=($!)
for _ in $(seq 200); do
  [ -s "$number_file" ] && break
  sleep 0.05
done
if ! [ -s "$number_file" ]; then
  echo "private_display: the X server did not start" >&2
  exit 1
fi
export DISPLAY=":$(head -n 1 "$number_file")"
unset WAYLAND_DISPLAY

if [ "$compositor" = 1 ]; then
  xcompmgr >/dev/null 2>&1 &
  pids+=($!)
fi

"$@"
