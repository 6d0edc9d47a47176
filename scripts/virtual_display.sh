# A virtual X server (Xvfb) of the caller's own; sourced by scripts/demo and by the tests'
# private_display.sh.
#
#   start_virtual_display SCREEN READY_FILE
#
# SCREEN is WIDTHxHEIGHTxDEPTH, READY_FILE a file of the caller's that the server writes its
# number to once it takes clients. On return DISPLAY names the server and virtual_display_pid is
# its process, a child of the caller's shell. When no server can be started, the function says
# why on standard error and returns 1.
#
# The display number is chosen here and never left to the server (Xvfb -displayfd without a
# number): such a server takes the first number whose sockets it can create, and in a network
# namespace of its own it sees no other server's abstract socket, so it takes a number that is
# in use, replaces that server's socket file in /tmp/.X11-unix and removes the file when it
# ends, leaving the other server unreachable for every client in a network namespace. Here a
# number is tried only when neither its socket file nor its lock file (/tmp/.X<n>-lock)
# exists, and the server takes the lock, atomically, before it creates a socket: when another
# server gets the number meanwhile, ours ends at once having touched nothing, and the next
# number is tried.

# virtual_display_alive PID: whether the process runs (a child that ended and was not waited
# for yet is not running).
virtual_display_alive() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

start_virtual_display() {
  local screen=$1 ready=$2 number pid tries=0
  if ! command -v Xvfb >/dev/null; then
    echo "Xvfb is missing; scripts/setup installs it" >&2
    return 1
  fi
  for number in $(seq 10 999); do
    if [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; then continue; fi
    : >"$ready"
    Xvfb ":$number" -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$ready" 2>"$ready.log" &
    pid=$!
    # Ready, or ended (the number was taken meanwhile), within 30 s.
    for _ in $(seq 600); do
      if [ -s "$ready" ] || ! virtual_display_alive "$pid"; then break; fi
      sleep 0.05
    done
    if [ -s "$ready" ]; then
      export DISPLAY=":$number"
      virtual_display_pid=$pid
      return 0
    fi
    if virtual_display_alive "$pid"; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
      echo "the virtual X server (Xvfb :$number) did not start within 30 s" >&2
      return 1
    fi
    wait "$pid" 2>/dev/null || true
    # Taken meanwhile, or the server cannot start at all: not for ever.
    tries=$((tries + 1))
    if [ "$tries" = 50 ]; then
      echo "the virtual X server did not start on 50 display numbers; the last one said:" >&2
      sed 's/^/  /' "$ready.log" >&2
      return 1
    fi
  done
  echo "no display number from 10 to 999 is free for a virtual X server" >&2
  return 1
}
