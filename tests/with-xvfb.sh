#!/usr/bin/env bash
# Runs a command under a private Xvfb and stops the server afterwards.
set -u
if ! command -v Xvfb >/dev/null 2>&1; then echo "with-xvfb: Xvfb not installed" >&2; exit 1; fi
fifo=$(mktemp -u); mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$fifo" 2>/dev/null &
xpid=$!
read -r -t 20 num <"$fifo" || { echo "with-xvfb: Xvfb did not start" >&2; kill $xpid 2>/dev/null; rm -f "$fifo"; exit 1; }
rm -f "$fifo"
export DISPLAY=":$num"
"$@"
rc=$?
kill $xpid 2>/dev/null; wait $xpid 2>/dev/null
exit $rc
