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

. "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../../scripts/virtual_display.sh"

number_file=$(mktemp)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -f "$number_file" "$number_file.log"
}
trap cleanup EXIT

# The server does not reset when its last client leaves: a program that connects while it
# resets is refused, and the cases start programs one after the other. Its display number is
# one that no other server holds (see virtual_display.sh), wherever this script runs.
if ! start_virtual_display 1280x1024x24 "$number_file"; then
  echo "private_display: the X server did not start" >&2
  exit 1
fi
pids+=("$virtual_display_pid")
unset WAYLAND_DISPLAY

if [ "$compositor" = 1 ]; then
  xcompmgr >/dev/null 2>&1 &
  pids+=($!)
fi

"$@"
