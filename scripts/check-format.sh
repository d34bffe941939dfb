#!/usr/bin/env bash
# Fails, naming each file, when a tracked C++ file differs from what
# clang-format makes of it with the repository's .clang-format. Aligned
# tables are kept out of the formatter's reach with
# "// clang-format off" and "// clang-format on" around them.
# To fix a file: clang-format -i FILE.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files '*.cc' '*.h' '*.h.in')
drifting=()
for file in "${files[@]}"; do
  clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || drifting+=("$file")
done
if [[ ${#drifting[@]} -gt 0 ]]; then
  echo "Not formatted as .clang-format says (clang-format -i FILE):" >&2
  printf '  %s\n' "${drifting[@]}" >&2
  exit 1
fi
echo "clang-format: ${#files[@]} files as .clang-format says"
