#!/bin/sh
# Runs a libFuzzer target for SECONDS from the committed CORPUS; new inputs go to a scratch
# folder, so the tree stays as committed. A crash leaves its input (crash-*) in the working
# folder: add it to the corpus and as a row of the table test of what it broke.
# Usage: run.sh TARGET SECONDS CORPUS
set -u
target=$1 seconds=$2 corpus=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -max_len=65536 \
  -print_final_stats=1 "$scratch" "$corpus" >"$scratch.log" 2>&1
status=$?
# The run's own chatter is long; its figures and any report are what matter.
grep -E 'stat::number_of_executed_units|ERROR|SUMMARY|Test unit written|^#[0-9]+ *DONE' "$scratch.log"
[ $status -eq 0 ] || tail -n 60 "$scratch.log"
rm -f "$scratch.log"
exit $status
