#!/usr/bin/env bash
# Builds the Debian package into build/package/ from the release build:
#   scripts/package.sh              # build/package/brevandt-xmlrpc_VERSION_ARCH.deb
#   scripts/package.sh --install    # ... and install it with apt (as root, or through sudo)
# Only the programs, their manual pages and the package's documents are built, not the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
install=0
case "${1:-}" in
  "") ;;
  --install) install=1 ;;
  *) echo "usage: scripts/package.sh [--install]" >&2; exit 2 ;;
esac

scripts/deps.sh
scripts/build.sh release brevandt-xmlrpc brevandt-xmlrpc-cli brevandt-xmlrpc-demo \
  brevandt_manpages brevandt_package_docs
rm -f build/package/brevandt-xmlrpc_*.deb
cpack --config build/release/CPackConfig.cmake -B build/package >build/package.log 2>&1 || {
  cat build/package.log >&2
  exit 1
}
deb=$(ls build/package/brevandt-xmlrpc_*.deb)
echo "package: $deb"

if [ "$install" = 1 ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get install -y "./$deb"
fi
