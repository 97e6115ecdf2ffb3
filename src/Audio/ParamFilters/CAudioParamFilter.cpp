/*
 * Runs a parameter filter for a write of one of its sources, then writes the destinations' new
 * values. The filter locks the sources and then the destinations, takes each one's description and
 * value storage, and fills destination elements from computeElement or from the destination's own
 * current values. run takes a short path when there is one source and one other destination
 * written under the source's own lock; otherwise it fills two CFilterParamSet stacks. applyOnce
 * stops re-entry and drops undo data. apply tries the one-element path first, then fills a buffer
 * of n elements per destination and writes only destinations whose held values differ.
 */
#include "Audio/ParamFilters/CAudioParamFilter.h"

#include <cmath>
#include <new>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioParamValueBlock.h"
#include "Audio/CAudioParamWriteContext.h"
#include "Audio/ParamFilters/CAudioParamFilterDef.h"
#include "Audio/ParamFilters/CAudioParamFilterParam.h"
#include "Core/CBuffer.h"
#include "Core/CError.h"
#include "Core/CStringArray.h"

namespace {

// Up to kMaxParams run records on the stack; destroying the set releases
// their locks in reverse order of taking.
class CFilterParamSet {
public:
    CFilterParamSet() = default;
    // Records are destroyed last to first, so the locks taken in list order are released in
    // reverse.
    ~CFilterParamSet() {
        while (mCount > 0) at(--mCount)->~CAudioParamFilterParam();
    }
    CFilterParamSet(const CFilterParamSet&) = delete;
    CFilterParamSet& operator=(const CFilterParamSet&) = delete;

    // At most kMaxParams (init refuses more).
    CAudioParamFilterParam* add(CAudioParam* parameter, CAudioParamLock* enclosing) {
        // Builds the record in slot mCount with placement new; the caller must keep mCount below
        // kMaxParams. attach and the destructor rely on init's count checks, and takeAll checks
        // the count itself.
        CAudioParamFilterParam* record = ::new (mStore + std::size_t(mCount) * sizeof(CAudioParamFilterParam))
            CAudioParamFilterParam(parameter, enclosing);
        ++mCount;
        return record;
    }
    // Locked within the batch of the write lock writeLock.
    CAudioParamFilterParam* addInBatch(CAudioParam* parameter, const CAudioParamLock* writeLock) {
        CAudioParamFilterParam* record = ::new (mStore + std::size_t(mCount) * sizeof(CAudioParamFilterParam))
            CAudioParamFilterParam(parameter, writeLock, CAudioParamLock::InBatch{});
        ++mCount;
        return record;
    }
    CAudioParamFilterParam* at(std::int32_t i) {
        // std::launder is needed because the records were made by placement new inside a byte
        // array; a bare reinterpret_cast of that storage does not reach those objects.
        return std::launder(reinterpret_cast<CAudioParamFilterParam*>(mStore + std::size_t(i) *
                                                                                   sizeof(CAudioParamFilterParam)));
    }
    // The records are contiguous, so apply can index src[i] and dst[j] as an array.
    CAudioParamFilterParam* data() { return at(0); }

    // Locks the parameters in order and takes their descriptions and
    // values; false as soon as one is not ready (no description or values
    // not formatted). The write's own parameter joins its lock; the others
    // are locked within the write's batch.
    bool takeAll(const CArray<CAudioParam*>& parameters, CAudioParamLock* writeLock) {
        for (CAudioParam* parameter : parameters) {
            // The count is checked before placement, so mStore is never overrun; a false return
            // makes run write nothing.
            if (mCount >= CAudioParamFilter::kMaxParams) return false;
            // With a null writeLock no parameter matches, so every parameter is locked within a
            // null batch.
            CAudioParamFilterParam* record = writeLock && writeLock->parameter == parameter
                                                 ? add(parameter, writeLock)
                                                 : addInBatch(parameter, writeLock);
            record->info = parameter->info;
            record->values = &parameter->values;
            // The failing record is already counted, so the set's destructor releases it along
            // with every earlier lock.
            if (!record->info || !record->values->isFormatted()) return false;
        }
        return true;
    }

private:
    // Raw aligned bytes let records be built only for the parameters in use; the record type needs
    // no default constructor.
    alignas(CAudioParamFilterParam) unsigned char mStore[CAudioParamFilter::kMaxParams *
                                                         sizeof(CAudioParamFilterParam)];
    std::int32_t mCount = 0;
};

// Writes value into element e of group g of the destination, for the
// source's write block, unless the destination already holds exactly this
// value (its sign included).
[[gnu::always_inline]] inline void writeOneValue(CAudioParamFilterParam& dst, std::int32_t g, std::int32_t e,
                                                 const double& value, const CAudioParamValueBlock& block,
                                                 CAudioParamWriteContext& context) {
    const CAudioParamStorage& values = *dst.values;
    // The comparison runs only when the layout proves that element e exists in group g with one
    // component; otherwise the value is always written.
    if (values.isFormatted() && values.getFormat().elementSize == 1 && g < values.getGroupCount() &&
        e < values.getElementCount(g)) {
        const double* held = values.getGroupValues(g);
        // == alone treats -0.0 and 0.0 as equal, so the sign is compared too. A NaN never equals
        // anything, so it is always written.
        if (held && held[e] == value && std::signbit(held[e]) == std::signbit(value)) return;
    }
    CAudioParamValueBlock write;
    write.group = g;
    write.first = e;
    write.count = 1;
    write.resize = false;
    write.source = block.source;
    write.format = dst.info->getFormat();
    write.values = &value;
    write.data = block.data;
    dst.param->setValues(write, &dst.lock, context);
}

}  // namespace

// Only an attached filter has hooks to remove. Every source is locked with no enclosing lock
// before the first removal, so all removals happen with every source held.
CAudioParamFilter::~CAudioParamFilter() {
    if (!isAttached) return;
    CFilterParamSet sources;
    for (CAudioParam* parameter : srcParams) sources.add(parameter, nullptr);
    for (std::int32_t i = 0; i < srcParams.count(); ++i) srcParams[i]->removeFilter(this, &sources.at(i)->lock);
}

// definition and collector are stored even when a count check then fails. For example, 10 source
// names are over kMaxParams (9) and give TooManySrcParams.
CError* CAudioParamFilter::init(CAudioParamFilterDef* definitionNode, CAudioParamCollector* collectorObject,
                                const CStringArray& srcNames, const CStringArray& dstNames) {
    definition = definitionNode;
    collector = collectorObject;
    const std::int32_t srcCount = srcNames.count();
    const std::int32_t dstCount = dstNames.count();
    if (srcCount < getRequiredSrcCount())
        return TRV_ERROR("@trvstr_CAudioParamFilter_init_NotEnoughSrcParams Not enough source parameters %1 "
                         "defined in the param filter (required %2).",
                         CString::fromInt(srcCount), CString::fromInt(getRequiredSrcCount()));
    if (srcCount > kMaxParams)
        return TRV_ERROR("@trvstr_CAudioParamFilter_init_TooManySrcParams Too many source parameters %1 defined in "
                         "the param filter.",
                         CString::fromInt(srcCount));
    if (dstCount < getRequiredDstCount())
        return TRV_ERROR("@trvstr_CAudioParamFilter_init_NotEnoughDstParams Not enough destination parameters %1 "
                         "defined in the param filter (required %2).",
                         CString::fromInt(dstCount), CString::fromInt(getRequiredDstCount()));
    if (dstCount > kMaxParams)
        return TRV_ERROR("@trvstr_CAudioParamFilter_init_TooManyDstParams Too many destination parameters %1 "
                         "defined in the param filter.",
                         CString::fromInt(dstCount));
    srcParams.clear();
    dstParams.clear();
    // Without a collector both lists stay empty, so attach and run do nothing.
    if (!collector) return nullptr;
    // The names' order becomes the list order, which is the lock order.
    for (const CString* name : srcNames) srcParams.add(collector->getParamRemapped(*name));
    for (const CString* name : dstNames) dstParams.add(collector->getParamRemapped(*name));
    return nullptr;
}

void CAudioParamFilter::attach() {
    // An empty or oversized list leaves isAttached false, so a later attach can still try again.
    if (isAttached || srcParams.isEmpty() || dstParams.isEmpty()) return;
    if (srcParams.count() > kMaxParams || dstParams.count() > kMaxParams) return;
    CFilterParamSet sources;
    for (CAudioParam* parameter : srcParams) sources.add(parameter, nullptr);
    // The destinations are locked after the sources, the same order run uses, and stay held while
    // the sources add the hook.
    CFilterParamSet destinations;
    for (CAudioParam* parameter : dstParams) destinations.add(parameter, nullptr);
    for (std::int32_t i = 0; i < srcParams.count(); ++i) srcParams[i]->addFilter(this, &sources.at(i)->lock);
    isAttached = true;
    // destinations, then sources, are released in reverse order here
}

void CAudioParamFilter::run(CAudioParamLock* lock, const CAudioParamValueBlock& block,
                            CAudioParamWriteContext& context) {
    // The short path needs exactly one source, the write's lock naming that source, and a
    // different destination; a destination equal to its source takes the general path.
    if (srcParams.count() == 1 && dstParams.count() == 1 && lock && lock->parameter == srcParams[0] &&
        dstParams[0] != srcParams[0]) {
        runOnePair(lock, block, context);
        return;
    }
    // Empty lists mean init had no collector, so there is nothing to lock.
    if (srcParams.isEmpty() || dstParams.isEmpty()) return;
    CFilterParamSet sources;
    // If a source is not ready, the destinations are never locked and nothing is written.
    if (!sources.takeAll(srcParams, lock)) return;
    CFilterParamSet destinations;
    if (!destinations.takeAll(dstParams, lock)) return;
    applyOnce(sources.data(), destinations.data(), block, context);
}

void CAudioParamFilter::applyOnce(CAudioParamFilterParam* src, CAudioParamFilterParam* dst,
                                  const CAudioParamValueBlock& block, CAudioParamWriteContext& context) {
    // Every source is locked now, so only this thread can have set it.
    if (mRunning) return;
    mRunning = true;
    // A fresh context copies only changes and immediate, so undo stays null and no undo data is
    // recorded for the destinations.
    CAudioParamWriteContext filterContext;
    filterContext.undo = nullptr;
    filterContext.changes = context.changes;
    filterContext.immediate = context.immediate;
    apply(src, dst, block, filterContext);
    mRunning = false;
}

void CAudioParamFilter::runOnePair(CAudioParamLock* lock, const CAudioParamValueBlock& block,
                                   CAudioParamWriteContext& context) {
    // The records and locks of the general run, without the record set:
    // the source joins the write's lock, the destination is locked within
    // its batch (released first, as the set would).
    CAudioParam* const source = srcParams[0];
    // src is declared before dst, so dst is destroyed first and its lock is released before the
    // source's.
    CAudioParamFilterParam src(source, lock);
    src.info = source->info;
    src.values = &source->values;
    // Returns before the destination is locked, so an unready source costs no second lock.
    if (!src.info || !src.values->isFormatted()) return;
    CAudioParam* const destination = dstParams[0];
    CAudioParamFilterParam dst(destination, lock, CAudioParamLock::InBatch{});
    dst.info = destination->info;
    dst.values = &destination->values;
    if (!dst.info || !dst.values->isFormatted()) return;
    applyOnce(&src, &dst, block, context);
}

// For element size 2, e 3 and c 1, the stored value is group[7].
double CAudioParamFilter::valueAt(const CAudioParamStorage& values, std::int32_t g, std::int32_t e, std::int32_t c) {
    const std::int32_t esize = values.getFormat().elementSize;
    // A component outside 0..esize-1 reads as 0.
    if (esize < 1 || c < 0 || c >= esize) return 0.0;
    const double* group = values.getGroupValues(g);
    if (group && e >= 0 && e < values.getElementCount(g))
        return group[std::size_t(e) * std::size_t(esize) + std::size_t(c)];
    // This default is used when the group has no values or e is past its elements.
    const double* def = values.getDefElement(e);
    return def ? def[c] : 0.0;
}

bool CAudioParamFilter::holdsAlready(const CAudioParamStorage& values, const CAudioParamFormat& format,
                                     const CAudioParamValueBlock& block, std::int32_t g, std::int64_t n,
                                     const double* computed) {
    // A whole-storage write and an item format always return false, so those are always written.
    if (n <= 0 || block.group == CAudioParamValueBlock::kWholeStorage || format.hasItems()) return false;
    const std::int32_t esize = format.elementSize;
    if (esize < 1 || !values.isFormatted() || values.getFormat().elementSize != esize) return false;
    if (g < 0 || g >= values.getGroupCount() || block.first < 0) return false;
    // A resizing write must also leave the element count as it is.
    const std::int32_t elements = values.getElementCount(g);
    // With first 2 and n 3, 5 held elements pass for any write; 6 elements fail a resizing write,
    // because 2+3 would shrink the group.
    if (block.first + n > elements || (block.resize && block.first + n != elements)) return false;
    const double* held = values.getGroupValues(g);
    if (!held) return false;
    held += std::size_t(block.first) * std::size_t(esize);
    // Compares n*esize doubles, with the elements' components stored one after another.
    for (std::int64_t k = 0; k < n * esize; ++k)
        if (!(held[k] == computed[k]) || std::signbit(held[k]) != std::signbit(computed[k])) return false;
    return true;
}

// The base produces no values, so apply gives every destination its own current values.
std::int32_t CAudioParamFilter::computeElement(const CAudioParamFilterParam*, std::int32_t, std::int32_t, double*) {
    return 0;
}

bool CAudioParamFilter::applyOneElement(CAudioParamFilterParam* src, CAudioParamFilterParam* dst,
                                        const CAudioParamValueBlock& block, CAudioParamWriteContext& context) {
    const std::int32_t g = block.group;
    const std::int32_t e = block.first;
    // Only a single-element, non-resizing write to a real group and a non-negative element takes
    // this path; anything else returns false with nothing done.
    if (block.count != 1 || block.resize || g == CAudioParamValueBlock::kWholeStorage || g < 0 || e < 0) return false;
    const std::int32_t dstCount = dstParams.count();
    if (dstCount == 1) return applyOneValue(src, dst, block, context);
    for (std::int32_t j = 0; j < dstCount; ++j) {
        const CAudioParamInfo& info = *dst[j].info;
        // Any destination with a wider element or a non-float type sends the whole write to the
        // general apply.
        if (info.elementSize != 1 || info.dataType != CAudioParamFormat::kTypeFloat) return false;
    }
    // Every value is computed before the first destination is written, as
    // the general form does.
    double computed[kMaxParams];
    std::int32_t r = computeElement(src, g, e, computed);
    if (r < 0) r = 0;
    double out[kMaxParams];
    // Destinations past r keep their current value. For example, with 3 destinations and r 2,
    // out[2] is dst[2]'s own value, so writeOneValue usually skips it.
    for (std::int32_t j = 0; j < dstCount; ++j) out[j] = j < r ? computed[j] : valueAt(*dst[j].values, g, e, 0);
    for (std::int32_t j = 0; j < dstCount; ++j) {
        writeOneValue(dst[j], g, e, out[j], block, context);
    }
    return true;
}

bool CAudioParamFilter::applyOneValue(CAudioParamFilterParam* src, CAudioParamFilterParam* dst,
                                      const CAudioParamValueBlock& block, CAudioParamWriteContext& context) {
    const std::int32_t g = block.group;
    const std::int32_t e = block.first;
    const CAudioParamInfo& info = *dst->info;
    if (info.elementSize != 1 || info.dataType != CAudioParamFormat::kTypeFloat) return false;
    double computed[kMaxParams];
    // A result of 1 or more uses computed[0]; otherwise the destination's own value is written
    // back.
    const double out = computeElement(src, g, e, computed) >= 1 ? computed[0] : valueAt(*dst->values, g, e, 0);
    writeOneValue(*dst, g, e, out, block, context);
    return true;
}

void CAudioParamFilter::apply(CAudioParamFilterParam* src, CAudioParamFilterParam* dst,
                              const CAudioParamValueBlock& block, CAudioParamWriteContext& context) {
    if (applyOneElement(src, dst, block, context)) return;
    const std::int32_t dstCount = dstParams.count();
    // A whole-storage write reads and compares group 0, but the writes below keep block.group.
    const std::int32_t g = block.group == CAudioParamValueBlock::kWholeStorage ? 0 : block.group;
    std::int64_t n = block.count > 0 ? block.count : 0;
    // A resizing write covers the longest source group past block.first. For example, first 0,
    // count 1 and a source with 4 elements give n 4.
    if (block.resize) {
        std::int64_t longest = -1;
        for (std::int32_t i = 0; i < srcParams.count(); ++i) {
            const CAudioParamStorage& values = *src[i].values;
            if (values.isFormatted() && g >= 0 && g < values.getGroupCount() && values.getElementCount(g) > longest)
                longest = values.getElementCount(g);
        }
        if (longest > std::int64_t(block.first) + n) n = longest - block.first;
    }
    // A run longer than one block can carry writes nothing.
    if (n > CAudioParamValueBlock::kMaxValues) return;

    // One run of n elements per destination, one after the other.
    std::int64_t offsets[kMaxParams + 1];
    offsets[0] = 0;
    for (std::int32_t j = 0; j < dstCount; ++j) {
        const std::int32_t esize = dst[j].info->getFormat().elementSize;
        // Each destination's run starts where the last one ended. For example, n 3 with element
        // sizes 1 and 2 gives offsets 0, 3 and 9.
        offsets[j + 1] = offsets[j] + n * (esize > 0 ? esize : 1);
        if (offsets[j + 1] > kMaxParams * CAudioParamValueBlock::kMaxValues) return;  // no storage holds it
    }
    // Short runs (one element per destination) stay on the stack.
    constexpr std::int64_t kInlineValues = 2 * kMaxParams;
    double inlineOut[kInlineValues];
    CBuffer<double> heapOut;
    double* out = inlineOut;
    // The stack buffer holds 18 values; any larger total uses the heap buffer.
    if (offsets[dstCount] > kInlineValues) {
        heapOut.allocate(std::uint32_t(offsets[dstCount]));
        out = heapOut.data();
    }
    double computed[kMaxParams];

    for (std::int64_t k = 0; k < n; ++k) {
        const std::int32_t e = std::int32_t(block.first + k);
        std::int32_t r = computeElement(src, g, e, computed);
        if (r < 0) r = 0;
        for (std::int32_t j = 0; j < dstCount; ++j) {
            const std::int32_t formatSize = dst[j].info->getFormat().elementSize;
            const std::int32_t esize = formatSize > 0 ? formatSize : 1;
            double* element = out + offsets[j] + k * esize;
            // Components the filter does not compute keep the destination's
            // own value (or its default).
            for (std::int32_t c = 0; c < esize; ++c) element[c] = valueAt(*dst[j].values, g, e, c);
            if (j < r) element[0] = computed[j];
        }
    }

    for (std::int32_t j = 0; j < dstCount; ++j) {
        // A destination that already holds exactly these values is not
        // written again: an unchanged result is no change.
        if (holdsAlready(*dst[j].values, dst[j].info->getFormat(), block, g, n, out + offsets[j])) continue;
        CAudioParamValueBlock write;
        write.group = block.group;
        write.first = block.first;
        // write.count is n, which a resizing block may have made larger than block.count.
        write.count = std::int32_t(n);
        write.resize = block.resize;
        write.source = block.source;
        write.format = dst[j].info->getFormat();
        // With n 0 the write carries no values.
        write.values = n > 0 ? out + offsets[j] : nullptr;
        // Ids kept from the destination name items of its own store.
        write.data = write.format.hasItems() ? &dst[j].values->getData() : block.data;
        dst[j].param->setValues(write, &dst[j].lock, context);
    }
}
