#!/usr/bin/env bash
# Rewrites the factory palette cache, resources/AppDataLocal_ui-palette-cache
# (embedded as the default of the product's item "ui-palette-cache"), from
# the palette of resources/UserInterface.xml: builds the plug-in tests in
# build/test (or $BUILD) and has their cache check write what the palette
# computes from its factory colours. Run it after changing the palette; the
# check (ShippedEditor.FactoryPaletteCacheIsCurrent) fails until then.
set -euo pipefail
source "$(dirname "$0")/common.sh"
BUILD="${BUILD:-$ROOT/build/test}"
OUT="$ROOT/resources/AppDataLocal_ui-palette-cache"
cmake --build "$BUILD" -j "$JOBS" --target plugin_tests
rm -f "$OUT.new"
# The check alone, with the environment CTest gives the program.
ONDALIS_BUILD="$BUILD" ONDALIS_PALETTE_CACHE_OUT="$OUT.new" \
  "$ROOT/scripts/run-test.sh" plugin_tests --gtest_filter='ShippedEditor.FactoryPaletteCacheIsCurrent'
mv "$OUT.new" "$OUT"
echo "Wrote $OUT; build again to embed it."
