# Sourced by scripts/run when ZQ_RUN_SMOKE names a folder: starts an X server of its own with a
# window manager and hands the program to the operator's walk (scripts/walk), which drives it with
# real key presses and checks what each one did. Every wait is for a state of the window or a
# process, bounded only against a hang (ZQ_SMOKE_LIMIT seconds per step, 600 unless set).
# Expects: $smoke (the folder for the screenshots and logs), $scratch (a temporary folder it removes).

smoke_wm_pid=
smoke_xvfb_pid=

smoke_fail() {
  echo "scripts/run smoke: FAILED: $*" >&2
  if [[ -n "${DISPLAY:-}" ]]; then
    import -window root "$smoke/scripts-run-failed.png" 2>/dev/null || true
  fi
  exit 1
}

# Waits until the command succeeds; fails when the process named by $2 ends first or the limit
# passes. Usage: smoke_wait <what> <pid> <command...>
smoke_wait() {
  local what=$1 pid=$2
  shift 2
  local deadline=$((SECONDS + ${ZQ_SMOKE_LIMIT:-600}))
  until "$@" >/dev/null 2>&1; do
    kill -0 "$pid" 2>/dev/null || smoke_fail "the process ended before $what (see $smoke)"
    ((SECONDS < deadline)) || smoke_fail "no $what within ${ZQ_SMOKE_LIMIT:-600} s"
    sleep 0.2
  done
}

# Ends what the smoke started, the local server included, and removes the temporary folder.
smoke_end() {
  local status=$?
  local pid
  for pid in "$(cat "${ZQ_DEMO_DIR:-/nonexistent}/server.pid" 2>/dev/null)" \
             "$smoke_wm_pid" "$smoke_xvfb_pid"; do
    [[ -n "$pid" ]] || continue
    kill -TERM "$pid" 2>/dev/null || continue
    # Its own children are waited for; the others are given the time a clean end takes.
    wait "$pid" 2>/dev/null || true
  done
  [[ -f "${ZQ_DEMO_DIR:-}/server.log" ]] && cp "$ZQ_DEMO_DIR/server.log" "$smoke/server.log"
  rm -rf "$scratch"
  exit "$status"
}

wm_ready() {
  xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'
}

smoke_drive() {
  for tool in Xvfb openbox xdotool xprop xwininfo xclip import identify; do
    command -v "$tool" >/dev/null || smoke_fail "$tool is not installed (scripts/setup installs it)"
  done
  # An X server on a free display, which it names once it takes clients.
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$scratch/display" 2>"$smoke/xvfb.log" &
  smoke_xvfb_pid=$!
  smoke_wait "X server" "$smoke_xvfb_pid" test -s "$scratch/display"
  export DISPLAY=":$(cat "$scratch/display")"
  openbox --sm-disable >"$smoke/wm.log" 2>&1 &
  smoke_wm_pid=$!
  smoke_wait "window manager" "$smoke_wm_pid" wm_ready
  echo "scripts/run smoke: X server $DISPLAY ready"
  local started=$SECONDS
  "$top/scripts/walk" --artefacts "$smoke" --demo "$ZQ_DEMO_DIR" -- "$@" || smoke_fail "the walk failed (see $smoke)"
  echo "scripts/run smoke: the walk took $((SECONDS - started)) s"
}
