#!/usr/bin/env bash
# Fails, naming file and line, on a quoted include that leaves its folder ("../Sorvik/..."): such a
# path reaches past the include roots that keep the layers apart. Seconds, so CI runs it first.
set -euo pipefail
cd "$(dirname "$0")/.."
found=$(git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.hpp' '*.h' |
  xargs -0 -r grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*/)?\.\./' || true)
if [ -n "$found" ]; then
  echo "Includes that leave their folder (spell them from Sources/, as \"SorvikCore/...\"):" >&2
  printf '%s\n' "$found" | sed 's/^/  /' >&2
  exit 1
fi
echo "check-includes: no include leaves its folder"
