#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need.
# Idempotent and non-interactive; uses sudo when not run as root.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ccache
  qtbase5-dev qttools5-dev qttools5-dev-tools libqt5svg5-dev
  libboost-dev libboost-thread-dev libboost-filesystem-dev
  libbenchmark-dev libgtest-dev clang-14 libclang-rt-14-dev
  xvfb xauth x11-apps x11-utils x11-xserver-utils mesa-utils
  libx11-dev libxext-dev libxi-dev libxres-dev libxtst-dev libx11-xcb-dev libxcb1-dev libxcb-xinput-dev
  libgl-dev libglx-dev libgl1-mesa-dri libglx-mesa0 libegl-dev libgles-dev
  libvulkan-dev glslang-tools mesa-vulkan-drivers vulkan-tools vulkan-validationlayers
  fonts-dejavu-core imagemagick mangohud openbox valgrind
  billard-gl glmark2-x11 glmark2-es2-x11 neverputt pax-britannica
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || fail "install-deps: not root and no sudo; install: ${PACKAGES[*]}"
  SUDO="sudo"
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq || fail "install-deps: apt-get update"
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" \
  || fail "install-deps: apt-get install of ${missing[*]}"
echo "install-deps: done"
