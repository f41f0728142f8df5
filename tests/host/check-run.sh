# Sourced by the wrappers of the host checks that may leave a block out.
#   left_out WHY       notes a block the wrapper cannot set up here
#   run_check CMD...   runs the check, its output shown as it comes
# Under CI (set, and not 0 or false) a block left out, by a note here or a "# skip …" line of
# the check itself, fails the check once it has run to its end; elsewhere it is only reported.
qv_left_out=0
left_out() {
  echo "note: $1"
  qv_left_out=1
}
run_check() {
  local out rc
  out=$(mktemp)
  "$@" 2>&1 | tee "$out"
  rc=${PIPESTATUS[0]}
  grep -q '^# skip' "$out" && qv_left_out=1
  rm -f "$out"
  if ((rc == 0 && qv_left_out)) && [[ -n ${CI:-} && $CI != 0 && $CI != false ]]; then
    echo "FAILED under CI: a block of this check was left out (see the notes above)"
    return 1
  fi
  return "$rc"
}
