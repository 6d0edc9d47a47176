#!/usr/bin/env bash
# Runs a test in a network of its own: a new network namespace whose only interface is its own
# loopback, brought up. The test's stand-ins then listen on fixed ports (the core server's 22201,
# the web API's address the build gives the program) without meeting another program that holds
# them on this machine, or the same test of another suite run at the same time.
#   private_network.sh command [args...]
# As root the namespace is made directly; otherwise in a user namespace of its own, where the
# command runs under the caller's user and group ids again. Where neither can be made the
# script fails with a message and the command does not run: it never falls back to the
# machine's network.
# X displays stay reachable: clients inside reach a server outside through its socket file in
# /tmp/.X11-unix (abstract sockets belong to a network namespace, socket files do not). An X
# server started inside must be given a display number whose socket file and lock file are
# free (scripts/virtual_display.sh does so): one that picks its number itself (Xvfb -displayfd)
# sees no other server's abstract socket here, takes a number in use and replaces the socket
# file of the server that has it. The tests start their own X servers outside anyway, in front
# of this script (private_display.sh private_network.sh ...).
set -euo pipefail

if [ "${1:-}" = "--inside" ]; then
  # In the new namespace, as its root: bring the loopback up, then take the caller's ids again
  # when they were mapped (an unprivileged caller).
  shift
  uid=$1 gid=$2
  shift 2
  ip link set lo up
  if [ "$uid" = - ]; then exec "$@"; fi
  exec unshare --user --map-user="$uid" --map-group="$gid" -- "$@"
fi

if [ $# -eq 0 ]; then
  echo "usage: private_network.sh command [args...]" >&2
  exit 2
fi

# The build lists a gtest program's cases through this script (CROSSCOMPILING_EMULATOR); a
# listing opens no socket and needs no namespace.
for arg in "$@"; do
  if [ "$arg" = --gtest_list_tests ]; then exec "$@"; fi
done

if ! command -v ip >/dev/null; then
  echo "private_network: 'ip' (iproute2) is missing; scripts/setup installs it" >&2
  exit 1
fi

self=$(readlink -f "${BASH_SOURCE[0]}")
if unshare --net -- ip link set lo up 2>/dev/null; then
  exec unshare --net -- "$self" --inside - - "$@"
fi
if unshare --user --map-root-user --net -- ip link set lo up 2>/dev/null; then
  exec unshare --user --map-root-user --net -- "$self" --inside "$(id -u)" "$(id -g)" "$@"
fi
echo "private_network: cannot make a network namespace for the test (neither as root nor in a" \
  "user namespace); run the tests as root, or allow unprivileged user namespaces" \
  "(sysctl user.max_user_namespaces, kernel.unprivileged_userns_clone)" >&2
exit 1
