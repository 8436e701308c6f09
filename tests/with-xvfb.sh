#!/usr/bin/env bash
# Runs a command under a private Xvfb and stops the server afterwards (also when the
# command is interrupted or times out).
set -u
if ! command -v Xvfb >/dev/null 2>&1; then echo "with-xvfb: Xvfb not installed" >&2; exit 1; fi
fifo=$(mktemp -u); mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$fifo" 2>/dev/null &
xpid=$!
stop_server() { kill "$xpid" 2>/dev/null; wait "$xpid" 2>/dev/null; }
trap 'stop_server; exit 130' INT
trap 'stop_server; exit 143' TERM
read -r -t 20 num <"$fifo" || { echo "with-xvfb: Xvfb did not start" >&2; kill $xpid 2>/dev/null; rm -f "$fifo"; exit 1; }
rm -f "$fifo"
export DISPLAY=":$num"
"$@" &
cpid=$!
# Forward a termination to the command before stopping the server.
trap 'kill "$cpid" 2>/dev/null; wait "$cpid" 2>/dev/null; stop_server; exit 130' INT
trap 'kill "$cpid" 2>/dev/null; wait "$cpid" 2>/dev/null; stop_server; exit 143' TERM
wait "$cpid"
rc=$?
stop_server
exit $rc
