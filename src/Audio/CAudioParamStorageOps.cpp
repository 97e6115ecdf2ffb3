/*
 * Clamps a storage's values to a parameter description's ranges and rebuilds a storage from the
 * description's default storage. Both work only through the storage's public accessors.
 * resetToDefaults re-formats first, then sets the default values, then feeds each default group in
 * as a resizing value block through applyValues.
 */
#include "Audio/CAudioParamStorageOps.h"

#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioParamValueBlock.h"

void CAudioParamStorageOps::clampValues(CAudioParamStorage& storage, const CAudioParamInfo& description) {
    const std::int32_t esize = storage.getFormat().elementSize;
    if (esize < 1) return;
    // Only positions covered by both the minimum and the maximum arrays are clamped. With 3 minima
    // and 2 maxima, positions 0 and 1 are clamped and position 2 is left alone.
    const int ranges = description.minValues.count() < description.maxValues.count() ? description.minValues.count()
                                                                                      : description.maxValues.count();
    for (std::int32_t g = 0; g < storage.getGroupCount(); ++g) {
        double* values = storage.getGroupValues(g);
        const std::int32_t n = storage.getElementCount(g);
        if (!values) continue;
        for (std::int32_t e = 0; e < n; ++e) {
            for (std::int32_t k = 0; k < esize && k < ranges; ++k) {
                double lo = description.minValues[k];
                double hi = description.maxValues[k];
                if (hi < lo) {
                    const double t = lo;
                    lo = hi;
                    hi = t;
                }
                double& v = values[std::size_t(e) * std::size_t(esize) + std::size_t(k)];
                if (!(v >= lo)) v = lo;  // below the range, or not a number
                else if (v > hi) v = hi;
            }
        }
    }
}

void CAudioParamStorageOps::resetToDefaults(CAudioParamStorage& storage, const CAudioParamInfo& description,
                                            std::int32_t group, std::int32_t lastElement) {
    const CAudioParamStorage& defaults = description.defaults;
    storage.setFormat(description.getFormat());
    // The default values are group 0 of the description's defaults: its element count times the
    // description's element size. Items are cloned from the defaults' data.
    storage.setDefValues(defaults.getGroupValues(0), defaults.getElementCount(0) * description.elementSize,
                         defaults.getData());
    // Groups are visited from the highest index down, and a group other than a requested one is
    // skipped.
    for (std::int32_t g = defaults.getGroupCount() - 1; g >= 0; --g) {
        if (group != -1 && g != group) continue;
        std::int32_t count = defaults.getElementCount(g);
        // With lastElement 2 and 5 default elements, count becomes 3. lastElement -1 keeps all 5.
        // A lastElement below -1 makes count negative, which the next line raises to 0.
        if (lastElement != -1 && lastElement + 1 < count) count = lastElement + 1;
        if (count < 0) count = 0;
        CAudioParamValueBlock block;
        block.group = g;
        block.first = 0;
        block.count = count;
        // With resize set, the block also sets where the group ends, so the group's element count
        // can become count rather than keep its old length.
        block.resize = true;
        block.format = description.getFormat();
        block.values = defaults.getGroupValues(g);
        // The block's item ids refer to the defaults' items, so they are resolved against that
        // data, not the target's.
        block.data = &defaults.getData();
        storage.applyValues(block);
    }
}
