#!/usr/bin/env bash
# The checks for the tracked scripts, each over every file of its language:
# node --check parses the JavaScript (.js, .mjs), pyflakes3 finds unused
# imports and names and undefined ones in the Python, and shellcheck the
# shell scripts' pitfalls (following what they source). A script without its
# language's ending is known by its #! line. Fails when any check has a
# finding; runs them all first.
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in node pyflakes3 shellcheck; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

# tracked_scripts ENDING_REGEX SHEBANG_REGEX: the tracked files whose name
# ends so or whose first line is such a #! line.
mapfile -d '' -t tracked < <(git ls-files -z)
tracked_scripts() {
  awk -v ending="$1" -v shebang="$2" \
    'FILENAME ~ ending || (FNR == 1 && $0 ~ shebang) { print FILENAME } { nextfile }' \
    "${tracked[@]}"
}
mapfile -t javascript < <(git ls-files '*.js' '*.mjs')
mapfile -t python < <(tracked_scripts '\.py$' '^#!.*python')
mapfile -t shell < <(tracked_scripts '\.sh$' '^#!.*(bash|/sh)')

failed=0
# One node for each file, JOBS of them at a time.
printf '%s\0' "${javascript[@]}" | xargs -0 -n 1 -P "${JOBS:-2}" node --check || failed=1
pyflakes3 "${python[@]}" || failed=1
shellcheck --external-sources "${shell[@]}" || failed=1
if [[ $failed -ne 0 ]]; then
  echo "Findings above (node --check, pyflakes3, shellcheck)" >&2
  exit 1
fi
echo "node --check: ${#javascript[@]} files, pyflakes3: ${#python[@]}, shellcheck: ${#shell[@]}: no findings"
