#!/bin/sh
# Launches the door for the caller on a node: runs tavik in the node directory and, only when it
# ends with status 0, hands the launch batch TAVIK.BAT to a DOS emulator. The batch is DOS text
# for a DOS command interpreter; a Unix shell must never run it.
#
#   launch-door.sh NODE_DIRECTORY [SETTINGS]
#
#   TAVIK               the tavik program (default: tavik from PATH)
#   TAVIK_EMULATOR      dosbox (default) or dosemu
#   TAVIK_DOSBOX_CONF   a DOSBox configuration file to start DOSBox with (default: DOSBox's own)
#
# DOSBox mounts the node directory as drive C:, calls the batch and closes when it ends.
# dosemu2 runs the batch in the node directory, as its drive's current directory.
# The exit status is tavik's when it failed, else the emulator's.
set -u

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 NODE_DIRECTORY [SETTINGS]" >&2
  exit 2
fi
node=$(cd "$1" && pwd) || exit 2
tavik=${TAVIK:-tavik}
# A relative program path names it from here, not from the node directory.
case $tavik in
  /*) ;;
  */*) tavik=$(pwd)/$tavik ;;
esac
emulator=${TAVIK_EMULATOR:-dosbox}

cd "$node" || exit 2
shift
"$tavik" "$@"
status=$?
# --help and --version answer with 0 and make no batch: there is no door to start.
case ${1-} in
  --help | --version) exit "$status" ;;
esac
# After a failure the batch is empty or missing and the door must not start.
if [ "$status" -ne 0 ]; then
  echo "$0: tavik ended with status $status; the door is not started" >&2
  exit "$status"
fi

case $emulator in
  dosbox)
    # DOSBox reads a quoted path in its mount command; a quote in the path cannot be given.
    case $node in
      *'"'*) echo "$0: DOSBox cannot mount a directory whose path holds a quote: $node" >&2
             exit 2 ;;
    esac
    if [ -n "${TAVIK_DOSBOX_CONF:-}" ]; then
      set -- -conf "$TAVIK_DOSBOX_CONF"
    else
      set --
    fi
    exec dosbox "$@" -c "mount c \"$node\"" -c "c:" -c "call TAVIK.BAT" -c "exit"
    ;;
  dosemu)
    exec dosemu -K "$node" -E TAVIK.BAT
    ;;
  *)
    echo "$0: TAVIK_EMULATOR must be dosbox or dosemu, not $emulator" >&2
    exit 2
    ;;
esac
