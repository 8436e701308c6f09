#!/usr/bin/env bash
# The main job: installs what it needs, builds, and runs the demo host, which loads the
# voice overlay plugin and plays the tour inside a real OpenGL game. Without a display it
# runs on a private Xvfb and writes screenshots and a report to out/demo/.
# Arguments are passed on to the demo host.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

zyn_install_deps

step "configuring and building (build/)"
zyn_configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo
zyn_build build

out=$zyn_root/out/demo
mkdir -p "$out"
step "running the demo (output in $out)"
[ -x build/bin/demohost ] || fail "build/bin/demohost was not built"
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  # A display: the game opens for you to play with the overlay until you close it
  # (add --tour to watch the scripted tour instead).
  build/bin/demohost --output "$out" "$@" || fail "demo host (see the steps above)"
else
  # No display: the tour on a private X server, with screenshots and a report.
  build/bin/demohost --output "$out" --tour --xvfb 1024x640 "$@" \
    || fail "demo tour: a check failed, see $out/report.md"
  echo
  echo "Screenshots and the report: $out/report.md, $out/report.html"
fi
