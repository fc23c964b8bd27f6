#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need, but only
# those that are missing, so running it again costs nothing. Works as root and,
# for anybody else, through sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-format
  libasio-dev qt6-base-dev qt6-charts-dev libqt6opengl6-dev qtkeychain-qt6-dev libsqlite3-dev libexpat1-dev nlohmann-json3-dev
  libyaml-cpp-dev
  libssl-dev zlib1g-dev openssl
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  python3 curl xvfb xauth fonts-dejavu-core stunnel4 tinyproxy supervisor rtorrent aria2
  apache2-utils
  help2man dpkg-dev lintian desktop-file-utils appstream man-db file
)
if [ "${BREVANDT_WITH_FUZZ:-0}" = 1 ]; then
  packages+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "deps.sh: these packages are missing and there is no sudo to install them: ${missing[*]}" >&2
  exit 1
fi

echo "deps.sh: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
