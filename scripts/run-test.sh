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
# *_tsan_tests, else build/test) and runs as a whole, with the environment
# and in the working folder of its CTest entries (tests/CMakeLists.txt; read
# by scripts/ctest-programs.cmake, whatever share of its cases an entry runs):
# - ONDALIS_TEST_DATA (tests/data), the program's settings such as
#   ONDALIS_STRESS_ROUNDS, and preferences and application data in a folder
#   of the program's own under tests/home, emptied first, never the user's
#   real configuration (XDG_CONFIG_HOME, XDG_CONFIG_DIRS);
# - the sanitizer options of scripts/test.sh (those already set are kept,
#   but for those CTest sets), and for the ThreadSanitizer programs the
#   suppressions of tests/tsan.supp;
# - for x11_tests and editor_tests, the X server named by
#   ONDALIS_TEST_DISPLAY (and ONDALIS_TEST_XAUTHORITY); when it is not set,
#   a virtual one of scripts/xvfb.sh, stopped when the program ends.
# A program it cannot run gets the commands that make it, each to run as
# printed: for a folder never configured, its configure line as
# scripts/test.sh gives it; for a folder without the tests
# (ONDALIS_TESTS=OFF, as scripts/build.sh makes build/release), a configure
# that adds them; for a ThreadSanitizer program asked of another folder, or
# another program asked of a ThreadSanitizer folder, the folder that builds
# it; then the build line. A name that is no test program of the folder gets
# the names of those that are.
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
CACHE="$BUILD_DIR/CMakeCache.txt"
# A value of the folder's CMake cache (empty when it has none).
cache_value() {
  sed -n "s/^$1:[A-Z]*=//p" "$CACHE" | head -n 1
}
# CMake's truth of a value.
is_on() {
  case "${1^^}" in
    "" | 0 | OFF | NO | FALSE | N | IGNORE | NOTFOUND | *-NOTFOUND) return 1 ;;
  esac
  return 0
}
# read_ctest FOLDER: the folder's test programs, as its CTest entries run
# them, into PROGRAMS; the environment and working folder of the first entry
# of PROGRAM into CTEST_ENV and WORK_DIR.
read_ctest() {
  local cmake_program entries kind value
  cmake_program="$(sed -n 's/^CMAKE_COMMAND:[A-Z]*=//p' "$1/CMakeCache.txt" 2>/dev/null | head -n 1 || true)"
  entries="$(mktemp)"
  PROGRAMS=()
  CTEST_ENV=()
  WORK_DIR=""
  if ! "${cmake_program:-cmake}" -DBUILD="$1" -DPROGRAM="$PROGRAM" -DOUT="$entries" \
      -P "$ROOT/scripts/ctest-programs.cmake" >&2; then
    rm -f "$entries"
    echo "run-test.sh: the CTest files of $1 do not read" >&2
    exit 2
  fi
  while IFS=$'\t' read -r kind value; do
    case "$kind" in
      program) PROGRAMS+=("$value") ;;
      env) CTEST_ENV+=("$value") ;;
      dir) WORK_DIR="$value" ;;
    esac
  done <"$entries"
  rm -f "$entries"
}
# Whether PROGRAM is among PROGRAMS.
known_program() {
  local name
  for name in "${PROGRAMS[@]}"; do
    if [ "$name" = "$PROGRAM" ]; then return 0; fi
  done
  return 1
}
# The test programs of a folder, on one line.
programs_of() {
  (
    read_ctest "$1"
    echo "${PROGRAMS[*]:-none}"
  )
}
# For a name that is no test program: the test programs of this folder and
# of the folder of the other kind next to it (SIBLING), and exit.
no_such_program() {
  echo "run-test.sh: no test program $PROGRAM in $BUILD_DIR" >&2
  if [ -d "$BUILD_DIR/tests" ]; then echo "  its test programs: $(programs_of "$BUILD_DIR")" >&2; fi
  if [ -n "${SIBLING:-}" ] && [ -d "$SIBLING/tests" ]; then
    echo "  those of $SIBLING: $(programs_of "$SIBLING")" >&2
  elif [ "${FOLDER_KIND:-}" = test ]; then
    echo "  (the ThreadSanitizer programs *_tsan_tests are built in a folder of their own, such as $SIBLING)" >&2
  elif [ -n "${SIBLING:-}" ]; then
    echo "  (the other test programs are built in a folder of their own, such as $SIBLING)" >&2
  fi
  exit 2
}

if [ ! -f "$CACHE" ] && [ ! -d "$BUILD_DIR/tests" ]; then
  # A folder that was never configured cannot be built: the hint then starts
  # with the configure line of scripts/test.sh for that folder.
  echo "run-test.sh: $BUILD_DIR is not configured: configure it as scripts/test.sh does, then build, for example" >&2
  test_configure_command "$KIND" "$BUILD_DIR"
  show_command "${CONFIGURE[@]}"
  show_command cmake --build "$BUILD_DIR" --target "$PROGRAM"
  exit 2
fi

if [ -f "$CACHE" ]; then
  FOLDER_KIND=test
  if is_on "$(cache_value ONDALIS_TSAN)"; then FOLDER_KIND=tsan; fi
  # The folder of the other kind: the one next to this, named as
  # scripts/test.sh names it (build/tsan next to build/test), with the
  # compilers of this one.
  FOLDER_CXX="$(cache_value CMAKE_CXX_COMPILER)"
  CLANG_MAJOR="$(clang_major "$FOLDER_CXX")"
  if [ -n "$CLANG_MAJOR" ]; then
    CC="$(cache_value CMAKE_C_COMPILER)" CXX="$FOLDER_CXX"
  fi
  OTHER_KIND=tsan
  if [ "$FOLDER_KIND" = tsan ]; then OTHER_KIND=test; fi
  SIBLING="$(dirname "$BUILD_DIR")/$OTHER_KIND${CLANG_MAJOR:+-clang}"
  if [ "$FOLDER_KIND" != "$KIND" ]; then
    # The program is built in that other folder.
    OTHER="$SIBLING"
    if [ -d "$OTHER/tests" ]; then
      read_ctest "$OTHER"
      known_program || no_such_program
    fi
    if [ "$KIND" = tsan ]; then
      echo "run-test.sh: $PROGRAM is a ThreadSanitizer program, built in $OTHER, not in $BUILD_DIR (ONDALIS_TSAN is off there): build and run it there, for example" >&2
    else
      echo "run-test.sh: $BUILD_DIR builds only the ThreadSanitizer programs (ONDALIS_TSAN=ON); $PROGRAM is built in $OTHER: build and run it there, for example" >&2
    fi
    if [ ! -f "$OTHER/CMakeCache.txt" ]; then
      test_configure_command "$KIND" "$OTHER"
      show_command "${CONFIGURE[@]}"
    fi
    show_command cmake --build "$OTHER" --target "$PROGRAM"
    show_command env ONDALIS_BUILD="$OTHER" "$ROOT/scripts/run-test.sh" "$PROGRAM" "$@"
    exit 2
  fi
  TESTS_OPTION="$(cache_value ONDALIS_TESTS)"
  if [ -n "$TESTS_OPTION" ] && ! is_on "$TESTS_OPTION"; then
    echo "run-test.sh: $BUILD_DIR is configured without the tests (ONDALIS_TESTS=OFF): configure them in, then build, for example" >&2
    SOURCE_DIR="$(cache_value CMAKE_HOME_DIRECTORY)"
    show_command cmake -S "${SOURCE_DIR:-$ROOT}" -B "$BUILD_DIR" -DONDALIS_TESTS=ON
    show_command cmake --build "$BUILD_DIR" --target "$PROGRAM"
    exit 2
  fi
fi
if [ ! -d "$BUILD_DIR/tests" ]; then
  echo "run-test.sh: no test programs in $BUILD_DIR/tests: build them first, for example" >&2
  show_command cmake --build "$BUILD_DIR" --target "$PROGRAM"
  exit 2
fi
TESTS="$(cd "$BUILD_DIR/tests" && pwd)"

read_ctest "$BUILD_DIR"
known_program || no_such_program
if [ ! -x "$TESTS/$PROGRAM" ] || [ -d "$TESTS/$PROGRAM" ]; then
  echo "run-test.sh: $TESTS/$PROGRAM is not built: build it first, for example" >&2
  show_command cmake --build "$BUILD_DIR" --target "$PROGRAM"
  built=$(cd "$TESTS" && find . -maxdepth 1 -type f -perm -u+x -name '*_tests' -printf '%f\n' | sort | tr '\n' ' ')
  if [ -n "$built" ]; then echo "  built here: $built" >&2; fi
  exit 2
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# CTest's environment, but for what picks an entry's share of the cases:
# the program runs whole.
for variable in "${CTEST_ENV[@]}"; do
  case "${variable%%=*}" in
    GTEST_FILTER | GTEST_SHARD_INDEX | GTEST_TOTAL_SHARDS | GTEST_SHARD_STATUS_FILE) ;;
    *) export "${variable?}" ;;
  esac
done
# Preferences in the program's own folders, emptied first; where CTest
# gives it none, folders under tests/home all the same.
if [ -z "${XDG_CONFIG_HOME:-}" ] || [ "${XDG_CONFIG_HOME#"$TESTS"/}" = "$XDG_CONFIG_HOME" ]; then
  export XDG_CONFIG_HOME="$TESTS/home/$PROGRAM/config" XDG_CONFIG_DIRS="$TESTS/home/$PROGRAM/system"
fi
IFS=: read -r -a CONFIG_DIRS <<<"${XDG_CONFIG_DIRS:-}"
for folder in "$XDG_CONFIG_HOME" "${CONFIG_DIRS[@]}"; do
  # Only folders of the build's tests/.
  if [ "${folder#"$TESTS"/}" != "$folder" ]; then rm -rf "$folder"; fi
done

if { [ "$PROGRAM" = x11_tests ] || [ "$PROGRAM" = editor_tests ]; } && [ -z "${ONDALIS_TEST_DISPLAY:-}" ]; then
  source "$ROOT/scripts/xvfb.sh"
  trap stop_xvfb EXIT
  start_xvfb
fi

cd "${WORK_DIR:-$TESTS}"
status=0
"$TESTS/$PROGRAM" "$@" || status=$?
exit "$status"
