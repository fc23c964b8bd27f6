#!/usr/bin/env bash
# Sets up what is missing, builds, starts the demo XML-RPC server in the background and
# starts the window; the demo server stops when the window closes.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh release
bin=build/release/bin

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display here: run 'xvfb-run -a scripts/start.sh', or use $bin/brevandt-xmlrpc-cli (--help) from the terminal." >&2
  exit 1
fi

demo_pid=
if [ -x "$bin/brevandt-xmlrpc-demo" ]; then
  "$bin/brevandt-xmlrpc-demo" --port 8765 >/dev/null &
  demo_pid=$!
  trap 'kill "$demo_pid" 2>/dev/null || true' EXIT INT TERM HUP
fi
"$bin/brevandt-xmlrpc" "$@"
