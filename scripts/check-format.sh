#!/usr/bin/env bash
# Fails, naming each file, when a tracked C++ or JavaScript file differs from
# what clang-format makes of it with the repository's .clang-format (one
# section for each language). Aligned tables are kept out of the formatter's
# reach with "// clang-format off" and "// clang-format on" around them.
# To fix a file: clang-format -i FILE.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "clang-format is not installed" >&2; exit 1; }

mapfile -t files < <(git ls-files '*.cc' '*.h' '*.h.in' '*.js' '*.mjs')
# One run over all files; each difference is reported as FILE:LINE:COLUMN.
mapfile -t drifting < <(clang-format --dry-run --Werror "${files[@]}" 2>&1 |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
if [[ ${#drifting[@]} -gt 0 ]]; then
  echo "Not formatted as .clang-format says (clang-format -i FILE):" >&2
  printf '  %s\n' "${drifting[@]}" >&2
  exit 1
fi
echo "clang-format: ${#files[@]} files as .clang-format says"
