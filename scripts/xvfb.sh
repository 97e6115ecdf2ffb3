#!/usr/bin/env bash
# A virtual X server for the window tests, sourced by scripts/test.sh:
#   start_xvfb   starts Xvfb on a free display number with an authority
#                file of its own and exports ONDALIS_TEST_DISPLAY and
#                ONDALIS_TEST_XAUTHORITY (the tests use only these, never the
#                desktop's DISPLAY); without Xvfb it says so and the window
#                tests skip.
#   stop_xvfb    stops it and removes its files.

start_xvfb() {
  if ! command -v Xvfb >/dev/null || ! command -v xauth >/dev/null; then
    echo "Xvfb or xauth not installed: the X11 window tests will be skipped"
    return 0
  fi
  XVFB_DIR=$(mktemp -d)
  local auth="$XVFB_DIR/auth" cookie n
  : >"$auth"
  cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  for n in $(seq 87 150); do
    if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; then continue; fi
    xauth -q -f "$auth" add ":$n" MIT-MAGIC-COOKIE-1 "$cookie"
    # -displayfd writes the display number once the server takes clients.
    : >"$XVFB_DIR/ready"
    Xvfb ":$n" -auth "$auth" -screen 0 1280x1024x24 -nolisten tcp -noreset -displayfd 3 \
      3>"$XVFB_DIR/ready" 2>"$XVFB_DIR/log" &
    XVFB_PID=$!
    for _ in $(seq 200); do
      if [ -s "$XVFB_DIR/ready" ] || ! kill -0 "$XVFB_PID" 2>/dev/null; then break; fi
      sleep 0.05
    done
    if [ -s "$XVFB_DIR/ready" ]; then
      export ONDALIS_TEST_DISPLAY=":$n" ONDALIS_TEST_XAUTHORITY="$auth"
      echo "Xvfb on $ONDALIS_TEST_DISPLAY for the X11 window tests"
      return 0
    fi
    # Taken meanwhile (or failed): the next number.
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=
  done
  echo "Xvfb did not start: the X11 window tests will be skipped"
  cat "$XVFB_DIR/log" 2>/dev/null || true
}

stop_xvfb() {
  if [ -n "${XVFB_PID:-}" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=
  fi
  if [ -n "${XVFB_DIR:-}" ]; then rm -rf "$XVFB_DIR"; fi
  unset ONDALIS_TEST_DISPLAY ONDALIS_TEST_XAUTHORITY
}
