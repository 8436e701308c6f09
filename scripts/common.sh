# Sourced by the run scripts: strict mode, a banner for each step, a failure that names the
# step, and the configure-and-build step they share. Works from any current folder; leaves
# the caller in the project's root.
set -Eeuo pipefail

zyn_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$zyn_root"
zyn_jobs=$(nproc 2>/dev/null || echo 2)
zyn_step="starting"

step() {
  zyn_step=$*
  echo
  echo "=== $*"
}

fail() {
  echo
  echo "FAILED: $*" >&2
  exit 1
}

# A command that fails without its own `|| fail ...` still says where the script stopped.
trap 'echo "FAILED: $zyn_step (\"$BASH_COMMAND\" exited with $?)" >&2' ERR

# Configures DIR with the given cmake options (an existing cache keeps the others); the
# configure log stays in DIR and is shown when configuring fails.
zyn_configure() {
  local dir=$1
  shift
  mkdir -p "$dir"
  cmake -S "$zyn_root" -B "$dir" -G Ninja "$@" >"$dir/configure.log" 2>&1 \
    || { cat "$dir/configure.log"; fail "cmake configure of $dir/"; }
}

# Builds the given targets of DIR, or all of it without any.
zyn_build() {
  local dir=$1
  shift
  if [ $# -gt 0 ]; then
    cmake --build "$dir" -j"$zyn_jobs" --target "$@" || fail "build of $dir/ ($*)"
  else
    cmake --build "$dir" -j"$zyn_jobs" || fail "build of $dir/"
  fi
}

zyn_install_deps() {
  step "installing packages"
  bash "$zyn_root/scripts/install-deps.sh" || fail "package installation (see messages above)"
}
