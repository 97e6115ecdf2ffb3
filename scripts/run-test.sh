#!/usr/bin/env bash
# Runs one built test program with the environment that CTest gives it, and
# builds nothing:
#
#   scripts/run-test.sh PROGRAM [gtest arguments]
#   scripts/run-test.sh plugin_tests --gtest_filter='PresetManager*'
#   scripts/run-test.sh ui_tsan_tests
#
# The program is taken from $ONDALIS_BUILD/tests (default: where
# scripts/test.sh builds it, build/tsan for the ThreadSanitizer programs
# *_tsan_tests, else build/test) and runs in that folder with:
# - ONDALIS_TEST_DATA (tests/data), and preferences and application data in
#   a folder of the program's own under tests/home, emptied first, never the
#   user's real configuration (XDG_CONFIG_HOME, XDG_CONFIG_DIRS);
# - the sanitizer options of scripts/test.sh (those already set are kept;
#   bundle_tests and editor_tests run with the options CTest gives them), and
#   for the ThreadSanitizer programs the suppressions of tests/tsan.supp;
# - for x11_tests and editor_tests, the X server named by
#   ONDALIS_TEST_DISPLAY (and ONDALIS_TEST_XAUTHORITY); when it is not set,
#   a virtual one of scripts/xvfb.sh, stopped when the program ends.
set -euo pipefail
source "$(dirname "$0")/common.sh"

usage() {
  echo "usage: scripts/run-test.sh PROGRAM [gtest arguments]" >&2
  echo "  runs \$ONDALIS_BUILD/tests/PROGRAM (default build/test) as CTest does; builds nothing" >&2
}

if [ $# -lt 1 ] || [ "$1" = "-h" ] || [ "$1" = "--help" ]; then
  usage
  [ $# -ge 1 ] && exit 0
  exit 2
fi
PROGRAM=$1
shift
case "$PROGRAM" in
  */* | .* | "")
    echo "run-test.sh: give the program's name (such as core_tests), not a path" >&2
    exit 2
    ;;
esac

# The folder scripts/test.sh builds the program in: the ThreadSanitizer
# programs in build/tsan, the others in build/test (-clang with CXX naming
# clang, as common.sh sets it).
case "$PROGRAM" in
  *_tsan_tests) KIND=tsan ;;
  *) KIND=test ;;
esac
DEFAULT_BUILD="build/$KIND$BUILD_SUFFIX"
BUILD_DIR="${ONDALIS_BUILD:-$ROOT/$DEFAULT_BUILD}"
# A command line for the user, quoted for the shell.
show_command() {
  local line
  printf -v line '%q ' "$@"
  echo "  ${line% }" >&2
}
if [ ! -d "$BUILD_DIR/tests" ]; then
  # A folder that was never configured cannot be built: the hint then starts
  # with the configure line of scripts/test.sh for that folder.
  if [ -f "$BUILD_DIR/CMakeCache.txt" ]; then
    echo "run-test.sh: no test programs in $BUILD_DIR/tests: build them first, for example" >&2
  else
    echo "run-test.sh: $BUILD_DIR is not configured: configure it as scripts/test.sh does, then build, for example" >&2
    test_configure_command "$KIND" "$BUILD_DIR"
    show_command "${CONFIGURE[@]}"
  fi
  show_command cmake --build "$BUILD_DIR" --target "$PROGRAM"
  exit 2
fi
TESTS="$(cd "$BUILD_DIR/tests" && pwd)"
if [ ! -x "$TESTS/$PROGRAM" ] || [ -d "$TESTS/$PROGRAM" ]; then
  echo "run-test.sh: $TESTS/$PROGRAM is not built: build it first, for example" >&2
  show_command cmake --build "$BUILD_DIR" --target "$PROGRAM"
  built=$(cd "$TESTS" && find . -maxdepth 1 -type f -perm -u+x -name '*_tests' -printf '%f\n' | sort | tr '\n' ' ')
  if [ -n "$built" ]; then echo "  built here: $built" >&2; fi
  exit 2
fi

# Per program, as tests/CMakeLists.txt sets them.
TSAN_ENV="halt_on_error=1 history_size=7 suppressions=$ROOT/tests/tsan.supp"
case "$PROGRAM" in
  param_tsan_tests)
    export TSAN_OPTIONS="$TSAN_ENV"
    ;;
  plugin_tsan_tests)
    export TSAN_OPTIONS="$TSAN_ENV"
    HOME_DIR="$TESTS/home"
    ;;
  ui_tsan_tests)
    export TSAN_OPTIONS="$TSAN_ENV"
    HOME_DIR="$TESTS/home/ui"
    ;;
  *)
    export ONDALIS_TEST_DATA="$ROOT/tests/data"
    HOME_DIR="$TESTS/home/$PROGRAM"
    ;;
esac
if [ -n "${HOME_DIR:-}" ]; then
  rm -rf "$HOME_DIR/config" "$HOME_DIR/system"
  export XDG_CONFIG_HOME="$HOME_DIR/config" XDG_CONFIG_DIRS="$HOME_DIR/system"
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
case "$PROGRAM" in
  bundle_tests | editor_tests)
    # As tests/CMakeLists.txt sets them: the leak scan without the runtime's
    # reading of the bundle's dynamic TLS, whose records it can misread.
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0"
    ;;
esac

if { [ "$PROGRAM" = x11_tests ] || [ "$PROGRAM" = editor_tests ]; } && [ -z "${ONDALIS_TEST_DISPLAY:-}" ]; then
  source "$ROOT/scripts/xvfb.sh"
  trap stop_xvfb EXIT
  start_xvfb
fi

cd "$TESTS"
status=0
"./$PROGRAM" "$@" || status=$?
exit "$status"
