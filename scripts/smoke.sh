# Sourced by scripts/run when ZQ_RUN_SMOKE names a folder: runs the program on an X server of its
# own with a window manager and drives it with xdotool as an operator would: the log-on happens by
# itself, the application list shows, "Demo Invoices" is chosen by typing its name and opened with
# Return. Every wait is for a state of the window or a process, bounded only against a hang
# (ZQ_SMOKE_LIMIT seconds per step, 600 unless set).
# Expects: $smoke (the folder for the screenshot and logs), $scratch (a temporary folder it removes).

smoke_program_pid=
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
  for pid in "$smoke_program_pid" "$(cat "${ZQ_DEMO_DIR:-/nonexistent}/server.pid" 2>/dev/null)" \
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

# The program's main window: a visible window of its own that is neither the wait form nor a
# dialog (the log-on window is narrower).
smoke_main_window() {
  local w width
  for w in $(xdotool search --onlyvisible --pid "$smoke_program_pid" --name . 2>/dev/null); do
    [[ "$(xdotool getwindowname "$w")" == WaitForm ]] && continue
    width=$(xdotool getwindowgeometry --shell "$w" | sed -n 's/^WIDTH=//p')
    if ((width >= 800)); then
      echo "$w"
      return 0
    fi
  done
  return 1
}

# The main window's title names the application while it opens it; the wait form shows between
# the opening's steps, and the program's log says when the last one is done.
smoke_opened() {
  local w
  grep -q "application opened: .*$1$" "$smoke/program.log" || return 1
  w=$(smoke_main_window) || return 1
  [[ "$(xdotool getwindowname "$w")" == *" - $1"* ]] || return 1
  for w in $(xdotool search --onlyvisible --pid "$smoke_program_pid" --name . 2>/dev/null); do
    [[ "$(xdotool getwindowname "$w")" != WaitForm ]] || return 1
  done
}

wm_ready() {
  xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'
}

smoke_drive() {
  local program=$1
  shift
  for tool in Xvfb openbox xdotool xprop import; do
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

  QT_QPA_PLATFORM=xcb "$program" "$@" >"$smoke/program.log" 2>&1 &
  smoke_program_pid=$!
  # Logged on: the main window shows the application list.
  smoke_wait "main window" "$smoke_program_pid" smoke_main_window
  local window
  window=$(smoke_main_window)
  echo "scripts/run smoke: main window \"$(xdotool getwindowname "$window")\""
  xdotool windowactivate --sync "$window" || smoke_fail "the main window cannot be activated"
  # The list, filled before the window shows, finds an application by the letters typed; Return
  # opens it.
  local opened='Demo Invoices'
  xdotool type --delay 50 "$opened"
  xdotool key Return
  smoke_wait "opened application \"$opened\"" "$smoke_program_pid" smoke_opened "$opened"
  echo "scripts/run smoke: application open: \"$(xdotool getwindowname "$(smoke_main_window)")\""
  import -window root "$smoke/scripts-run.png" || smoke_fail "no screenshot"
  echo "scripts/run smoke: screenshot $smoke/scripts-run.png"
}
