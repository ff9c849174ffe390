#!/bin/sh
# As a system without some libraries: run under `unshare -m` (root), it puts an empty file over
# each named library in this mount namespace alone, then runs the command, so the dynamic loader
# and dlopen fail on them as on a system that lacks them.
#   unshare -m sh without_libraries.sh SONAME... -- COMMAND [ARG...]
set -eu
empty=$(mktemp)
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  found=$(ldconfig -p | awk -v soname="$1" '$1 == soname { print $NF; exit }')
  [ -n "$found" ] || { echo "without_libraries.sh: no $1 to hide" >&2; exit 2; }
  mount --bind "$empty" "$(readlink -f "$found")"
  shift
done
rm -f "$empty"
[ $# -gt 1 ] || { echo "usage: without_libraries.sh SONAME... -- COMMAND [ARG...]" >&2; exit 2; }
shift
exec "$@"
