#!/usr/bin/env bash
# Renders the icon's PNG sizes from brevandt-xmlrpc.svg (run after redrawing it; the PNGs
# are committed, so building never needs the renderer). Needs rsvg-convert (librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" brevandt-xmlrpc.svg -o "brevandt-xmlrpc-$size.png"
done
