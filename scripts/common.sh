# Shared settings of the build scripts.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${JOBS:-$(nproc)}"
# The major version of clang when CXX names clang (CC=clang-14
# CXX=clang++-14 scripts/test.sh), else empty. CMake takes the compilers from
# CC and CXX when it first configures a build folder, and the folder keeps
# them: a clang build goes into folders of its own (build/test-clang,
# build/tsan-clang, build/release-clang).
# The major version of clang when the C++ compiler $1 is clang, else empty.
clang_major() {
  if [ -n "$1" ] && "$1" --version 2>/dev/null | head -n 1 | grep -q clang; then
    "$1" -dumpversion | cut -d. -f1
  fi
}
CLANG_MAJOR="$(clang_major "${CXX:-}")"
BUILD_SUFFIX="${CLANG_MAJOR:+-clang}"

# The configure line of a build folder of scripts/test.sh, into the array
# CONFIGURE: "test_configure_command test FOLDER" for the AddressSanitizer and
# UndefinedBehaviorSanitizer build, "test_configure_command tsan FOLDER" for
# the ThreadSanitizer one. Line tables only (-g1): all that the sanitizers'
# reports need, at a good part less compile time than full debug
# information; for a build to step through in a debugger:
# ONDALIS_DEBUG_FLAGS=-g. Both compile the libraries, tools and most test
# programs as unity builds (ONDALIS_FAST_BUILD; the programs:
# tests/CMakeLists.txt), in about a quarter of their compile time;
# ONDALIS_FAST_BUILD=OFF builds one unit per source throughout, as a
# developer's build does.
test_configure_command() {
  local sanitizer=-DONDALIS_SANITIZE=ON
  if [ "$1" = tsan ]; then sanitizer=-DONDALIS_TSAN=ON; fi
  local debug="${ONDALIS_DEBUG_FLAGS:--g1}"
  CONFIGURE=(cmake -S "$ROOT" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Debug "$sanitizer" -DONDALIS_TESTS=ON
    -DCMAKE_CXX_FLAGS_DEBUG="$debug" -DCMAKE_C_FLAGS_DEBUG="$debug" -DONDALIS_FAST_BUILD="${ONDALIS_FAST_BUILD:-ON}"
    -DONDALIS_WERROR=ON)
  # With clang the line names the compilers (CC, else clang of CXX's
  # version), so that it sets a folder up with clang wherever it is run.
  if [ -n "$CLANG_MAJOR" ]; then
    CONFIGURE+=(-DCMAKE_C_COMPILER="${CC:-clang-$CLANG_MAJOR}" -DCMAKE_CXX_COMPILER="$CXX")
  fi
}
