# Sourced by the checks written in bash, after set -euo pipefail. A command
# that fails where the check did not expect it ends the check under set -e, and
# would do so without a word; this names the command, its line and its exit
# code, also inside the check's functions (errtrace), so that no check fails
# silently.
set -o errtrace
trap 'echo "${BASH_SOURCE[0]##*/}: line $LINENO: \"$BASH_COMMAND\" failed (exit code $?)" >&2' ERR
