# shellcheck shell=bash
# Sourced by the shell benchmarks and scripts: sets TITLE_PROMPT to the
# title's prompt ("Press any key to continue") from screens.txt beside this
# file, the one place the tests take it from.
TITLE_PROMPT="$(sed -n 's/^prompt //p' "$(dirname "${BASH_SOURCE[0]}")/screens.txt")"
export TITLE_PROMPT
