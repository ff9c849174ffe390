# Sourced by the test commands. run_ctest PRESET [ctest args...]: runs a preset's tests and
# prints why any test skipped itself; when every failure is one of the known flakes below,
# those are run once more, and that run counts. Any other failure stands as it is.
#   portal_route_test: the GStreamer test producer (pipewiresink mode=provide, PipeWire 0.3.65)
#     now and then crashes in gst_video_frame_copy, about 1 run in 20, so no frame comes.
#   e2e_wine_refresh: under Wine, with another test beside it on two cores, a frame now and
#     then shows the screen two ticks behind instead of one (2 runs in 13; never alone).
KNOWN_FLAKES='^(portal_route_test|e2e_wine_refresh)$'

run_ctest() {
  local preset=$1; shift
  local status=0
  ctest --preset "$preset" "$@" || status=$?
  print_skip_reasons "$preset"
  [ $status -eq 0 ] && return 0
  local failed_log="build/$preset/Testing/Temporary/LastTestsFailed.log"
  [ -s "$failed_log" ] || return 1
  local failed
  failed=$(sed 's/^[0-9]*://' "$failed_log")
  if grep -qvE "$KNOWN_FLAKES" <<<"$failed"; then return 1; fi
  echo "== Known flakes failed ($(echo $failed)); running them once more"
  ctest --preset "$preset" --rerun-failed
}

# What each test that skipped itself said (GoogleTest's "FILE:LINE: Skipped" and the reason on
# the next line), from the run's log: ctest only lists them as not run, and a skip must never
# pass unexplained.
print_skip_reasons() {
  local log="build/$1/Testing/Temporary/LastTest.log"
  [ -f "$log" ] || return 0
  local reasons
  reasons=$(awk '/^[0-9]+\/[0-9]+ Testing: /{test=$3} /^\[ RUN      \] /{row=$4}
                 said {print "  " test " " row ": " $0; said=0} /^\/.*: Skipped$/{said=1}' "$log")
  [ -n "$reasons" ] || return 0
  echo "== Tests that skipped themselves, and why:"
  echo "$reasons"
}
