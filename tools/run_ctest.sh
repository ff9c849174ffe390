# Sourced by the test commands. run_ctest PRESET [ctest args...]: runs a preset's tests and
# prints why any test skipped itself. A failure stands as it is: there is no rerun (the two
# known flakes had their causes removed: the GStreamer producer that crashed in
# gst_video_frame_copy is replaced by our own, and the busy-screen check allows Wine's late
# flush of a window).
run_ctest() {
  local preset=$1; shift
  local status=0
  ctest --preset "$preset" "$@" || status=$?
  print_skip_reasons "$preset"
  return $status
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
