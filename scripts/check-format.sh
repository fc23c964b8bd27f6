#!/usr/bin/env bash
# Checks that every C++ source follows .clang-format; lists the files that do not.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find src tests bench fuzz -name '*.cpp' -o -name '*.h')
bad=$(clang-format --dry-run "${files[@]}" 2>&1 | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: .*-Wclang-format-violations.*/\1/p' | sort -u)
if [ -n "$bad" ]; then
  echo "These files do not follow .clang-format (run: clang-format -i FILE):" >&2
  echo "$bad" >&2
  exit 1
fi
echo "format: ${#files[@]} files follow .clang-format"
