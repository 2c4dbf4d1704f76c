#!/usr/bin/env bash
# Renders every picture here with librsvg's rsvg-convert; fails on the first one it cannot draw.
set -euo pipefail
cd "$(dirname "$0")"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
n=0
while IFS= read -r -d '' f; do
    if ! err=$(rsvg-convert -o "$out/p.png" "$f" 2>&1) || [ -n "$err" ]; then
        echo "cannot draw $f: $err" >&2
        exit 1
    fi
    n=$((n + 1))
done < <(find . -name '*.svg' -print0 | sort -z)
echo "$n pictures drawn"
