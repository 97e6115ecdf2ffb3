#!/usr/bin/env bash
# Installs the plug-in bundle for the current user:
#
#   scripts/install.sh [--copy | --link | --uninstall]
#
# Puts build/release/Ondalis.vst3 (build/release-clang/ with CXX naming
# clang, as scripts/build.sh builds it) into ${VST3_PATH:-$HOME/.vst3}, where
# VST 3 hosts on Linux look for one user's plug-ins, and runs
# scripts/build.sh first when the bundle has not been built.
#   --copy       a copy of the bundle (the default): stays as it is when the
#                build folder changes or goes
#   --link       a symbolic link to the build folder's bundle: every build
#                is installed at once
#   --uninstall  removes what an earlier run installed there
# Running it again does nothing when the installed bundle is already the
# build's; anything else of that name there is replaced.
set -euo pipefail
source "$(dirname "$0")/common.sh"

MODE=copy
for arg in "$@"; do
  case "$arg" in
    --copy) MODE=copy ;;
    --link) MODE=link ;;
    --uninstall) MODE=uninstall ;;
    -h | --help)
      sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    *)
      echo "install.sh: unknown option '$arg' (use --copy, --link or --uninstall)" >&2
      exit 2
      ;;
  esac
done

BUNDLE_NAME=Ondalis.vst3
# The release build that scripts/build.sh makes with the same compiler
# settings (common.sh).
SOURCE="$ROOT/build/release$BUILD_SUFFIX/$BUNDLE_NAME"
MODULE="Contents/$(uname -m)-linux/Ondalis.so"
DEST="${VST3_PATH:-${HOME:?HOME is not set: set VST3_PATH to the plug-in folder}/.vst3}"
TARGET="$DEST/$BUNDLE_NAME"

# The installed bundle, whichever form it has: a link, or a folder holding
# the module.
is_installed_bundle() {
  [ -L "$TARGET" ] || [ -f "$TARGET/$MODULE" ]
}

if [ "$MODE" = uninstall ]; then
  if [ ! -e "$TARGET" ] && [ ! -L "$TARGET" ]; then
    echo "Nothing to remove: $TARGET does not exist."
  elif is_installed_bundle; then
    rm -rf -- "$TARGET"
    echo "Removed $TARGET."
  else
    echo "install.sh: $TARGET is not an Ondalis bundle (no $MODULE): left as it is" >&2
    exit 1
  fi
  exit 0
fi

if [ ! -f "$SOURCE/$MODULE" ]; then
  echo "No built bundle at $SOURCE: building it with scripts/build.sh first."
  "$ROOT/scripts/build.sh"
  if [ ! -f "$SOURCE/$MODULE" ]; then
    echo "install.sh: the build did not make $SOURCE/$MODULE" >&2
    exit 1
  fi
fi

mkdir -p -- "$DEST"
DEST_REAL="$(cd "$DEST" && pwd -P)"
SOURCE_REAL="$(cd "$SOURCE" && pwd -P)"
if [ "$DEST_REAL/$BUNDLE_NAME" = "$SOURCE_REAL" ]; then
  echo "install.sh: $DEST is the build folder itself; choose another VST3_PATH" >&2
  exit 1
fi

if [ "$MODE" = link ]; then
  if [ -L "$TARGET" ] && [ "$(readlink -- "$TARGET")" = "$SOURCE_REAL" ]; then
    echo "Already installed: $TARGET links to $SOURCE_REAL."
    exit 0
  fi
  if [ -e "$TARGET" ] || [ -L "$TARGET" ]; then
    echo "Replacing $TARGET with a link."
    rm -rf -- "$TARGET"
  fi
  ln -s -- "$SOURCE_REAL" "$TARGET"
  echo "Installed: $TARGET -> $SOURCE_REAL (every build is installed at once)."
  exit 0
fi

# A copy: made beside the target under a name hosts do not load, then put in
# place, so that a failed copy leaves the installed bundle as it was.
if [ -d "$TARGET" ] && [ ! -L "$TARGET" ] && diff -r -q -- "$SOURCE_REAL" "$TARGET" >/dev/null 2>&1; then
  echo "Already installed: $TARGET is a copy of the current build."
  exit 0
fi
STAGING="$(mktemp -d "$DEST/.$BUNDLE_NAME.XXXXXX")"
trap 'rm -rf -- "$STAGING"' EXIT
cp -R -- "$SOURCE_REAL/." "$STAGING/"
chmod 755 -- "$STAGING"
if [ -e "$TARGET" ] || [ -L "$TARGET" ]; then
  echo "Replacing $TARGET."
  OLD="$STAGING.old"
  mv -- "$TARGET" "$OLD"
  mv -- "$STAGING" "$TARGET"
  rm -rf -- "$OLD"
else
  mv -- "$STAGING" "$TARGET"
fi
echo "Installed: $TARGET (a copy of $SOURCE_REAL; run scripts/install.sh again after a build)."
