# Shared settings of the build scripts.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${JOBS:-$(nproc)}"
# The major version of clang when CXX names clang (CC=clang-14
# CXX=clang++-14 scripts/test.sh), else empty. CMake takes the compilers from
# CC and CXX when it first configures a build folder, and the folder keeps
# them: a clang build goes into folders of its own (build/test-clang,
# build/tsan-clang, build/release-clang).
CLANG_MAJOR=""
if [ -n "${CXX:-}" ] && "$CXX" --version 2>/dev/null | head -n 1 | grep -q clang; then
  CLANG_MAJOR="$("$CXX" -dumpversion | cut -d. -f1)"
fi
BUILD_SUFFIX="${CLANG_MAJOR:+-clang}"
