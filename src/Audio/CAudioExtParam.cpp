#include "Audio/CAudioExtParam.h"

#include <cmath>

#include "Audio/CAudioExtParamHostBridge.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamValueBlock.h"
#include "Audio/CAudioParamWriteContext.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Core/CBuffer.h"
#include "Core/CError.h"

TRV_CLASS_INFO_BEGIN(CAudioExtParam)
TRV_CLASS_INFO_END

namespace {

// Positions this close are one: hosts may keep positions as 32-bit floats,
// whose rounding moves a position of 0 ... 1 by at most 2^-25.
constexpr double kSamePosition = 0x1p-24;

double clampNormalized(double value) {
    if (!(value > 0.0)) return 0.0;  // NaN included
    return value > 1.0 ? 1.0 : value;
}

}  // namespace

CError* CAudioExtParam::init() {
    TRV_CHECK_CTX(Super::init(), getFullName());
    hostBridge = nullptr;
    normalized.store(0.0, std::memory_order_relaxed);
    stopListening();
    TRV_CHECK_CTX(findObjectByAttr<CAudioParamCollector>(&collector, CString("param-collector"), true), getFullName());

    extName = getAttrStr("ext-name");
    if (extName.length() < 1 || extName.length() > kMaxNameLength)
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CAudioExtParam_attrExtName_LongName Externalized parameter name '%1' is too long",
                             extName);
    elementIndex = getAttrInt("element-index");
    group = getAttrInt("group");
    param = collector->getParam(getAttrStr("param-name"));

    // onUpdate ignores the blocks this object writes (whole storage apart).
    ownSource = static_cast<const void*>(this);
    collector->attachListener(this, param);
    mListening = true;
    CAudioParamLock lock(param, nullptr);
    refresh();
    return nullptr;
}

void CAudioExtParam::releaseLinks() {
    stopListening();
    Super::releaseLinks();
}

void CAudioExtParam::stopListening() {
    if (!mListening) return;
    mListening = false;
    // The collector is looked up again: when it went first (an earlier
    // sibling destroyed before this object), it is no longer in the tree and
    // there is nothing to detach from.
    CAudioParamCollector* current = nullptr;
    const CString& path = getAttrStr("param-collector");
    if (!path.isEmpty()) current = dynamic_cast<CAudioParamCollector*>(findObject(path));
    if (current && current == collector && param) current->detachListener(this, param);
}

CAudioParamConverter* CAudioExtParam::converter() const {
    const CAudioParamInfo* info = param ? param->info : nullptr;
    return info && info->converters.count() > 0 ? info->converters[0] : nullptr;
}

double CAudioExtParam::defaultValue(std::int32_t e) const {
    const CAudioParamStorage& values = param->values;
    const std::int32_t esize = values.getFormat().elementSize > 0 ? values.getFormat().elementSize : 1;
    const std::int32_t defElements = values.getDefValueCount() / esize;
    if (defElements > 0) {
        const std::int32_t d = e >= 0 && e < defElements ? e : 0;
        return values.getDefValues()[std::size_t(d) * std::size_t(esize)];
    }
    return converter()->normalizedToValue(*param->info, 0, 0.0);
}

void CAudioExtParam::refresh() {
    CAudioParamConverter* cvt = converter();
    if (!cvt) return;
    const CAudioParamStorage& values = param->values;
    double x = 0.0;
    if (values.isFormatted()) {
        const std::int32_t esize = values.getFormat().elementSize;
        const double* groupValues = values.getGroupValues(group);
        if (groupValues && elementIndex >= 0 && elementIndex < values.getElementCount(group))
            x = groupValues[std::size_t(elementIndex) * std::size_t(esize)];
        else
            x = defaultValue(elementIndex);
    }
    const double n = cvt->valueToNormalized(*param->info, 0, x);
    normalized.store(n, std::memory_order_relaxed);
    if (hostBridge) collector->queueNotification(hostBridge, hostIndex, n);
}

void CAudioExtParam::onUpdate(const CAudioParamUpdateInfo& info) {
    if (!param || info.parameter != param || !info.block) return;
    const CAudioParamValueBlock& block = *info.block;
    if (block.group == CAudioParamValueBlock::kWholeStorage) {
        refresh();
        return;
    }
    if (info.source == this || block.group != group) return;
    if (block.first <= elementIndex && std::int64_t(elementIndex) < std::int64_t(block.first) + block.count) refresh();
}

void CAudioExtParam::setNormalized(double value) {
    if (!param) return;
    CAudioParamLock lock(param, nullptr);
    write(value, lock, false);
}

void CAudioExtParam::write(double value, CAudioParamLock& lock, bool immediate) {
    const double n = clampNormalized(value);
    normalized.store(n, std::memory_order_relaxed);
    CAudioParamConverter* cvt = converter();
    if (!cvt || group < 0 || elementIndex < 0) return;
    const CAudioParamInfo& info = *param->info;
    const double v = cvt->normalizedToValueCached(info, 0, n, mRangeTerms);

    CAudioParamStorage& values = param->values;
    CAudioParamWriteContext context;
    context.immediate = immediate;
    CAudioParamValueBlock block;
    block.group = group;
    block.resize = false;
    block.source = this;
    block.data = &values.getData();
    // An element of one value that exists already (host automation) is
    // written as that value alone; a number value in place.
    if (values.isFormatted() && values.getFormat().elementSize == 1 && elementIndex < values.getElementCount(group) &&
        elementIndex < CAudioParamValueBlock::kMaxValues) {
        block.first = elementIndex;
        block.count = 1;
        block.format = values.getFormat();
        block.values = &v;
        if (block.format.dataType == CAudioParamFormat::kTypeFloat) param->setExistingValue(block, &lock, context);
        else param->setValues(block, &lock, context);
        return;
    }

    const CAudioParamFormat format = values.getFormat();
    const std::int32_t esize = format.elementSize > 0 ? format.elementSize : 1;
    std::int32_t have = values.isFormatted() && group < values.getGroupCount() ? values.getElementCount(group) : 0;
    if (have < 0) have = 0;
    const std::int32_t first = elementIndex > have ? have : elementIndex;
    const std::int32_t count = elementIndex - first + 1;
    if ((std::int64_t(elementIndex) + 1) * esize > CAudioParamValueBlock::kMaxValues) return;

    // Elements before elementIndex that do not exist take their default
    // values; the written element keeps its other components (current, else
    // default). A write of one short element (host automation) needs no
    // allocation.
    constexpr std::int32_t kInlineValues = 16;
    double inlineValues[kInlineValues];
    CBuffer<double> heapValues;
    double* buffer = inlineValues;
    if (count * esize > kInlineValues) {
        heapValues.allocate(std::uint32_t(count * esize));
        buffer = heapValues.data();
    }
    const std::int32_t defElements = values.getDefValueCount() / esize;
    const double* groupValues = values.getGroupValues(group);
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t e = first + k;
        const double* source = nullptr;
        if (groupValues && e < values.getElementCount(group))
            source = groupValues + std::size_t(e) * std::size_t(esize);
        else if (defElements > 0)
            source = values.getDefValues() + std::size_t(e < defElements ? e : 0) * std::size_t(esize);
        double* out = buffer + std::size_t(k) * std::size_t(esize);
        for (std::int32_t c = 0; c < esize; ++c) out[c] = source ? source[c] : 0.0;
    }
    buffer[std::size_t(count - 1) * std::size_t(esize)] = v;

    block.first = first;
    block.count = count;
    block.format = format;
    block.values = buffer;
    param->setValues(block, &lock, context);
}

bool CAudioExtParam::trySetNormalized(double value) {
    if (!param) return true;
    CAudioParamCollector* const collector = param->collector;
    // Within a run of writes the run holds the queue mutex and the batch, so
    // a parameter without filters needs only its own mutex. With filters
    // (read under that mutex) the general path below takes the rest,
    // re-entering the mutex held here.
    if (CAudioParamCollector::CNoWaitRun::holds(collector)) {
        if (!param->mutex.tryLock()) return false;
        if (param->filters.count() == 0) {
            if (!writeUnheard(value)) {
                CAudioParamLock lock(param, CAudioParamLock::Held{});
                write(value, lock, true);
            }
            param->mutex.unlock();
            return true;
        }
        const bool written = tryWriteTakingLocks(value, true);
        param->mutex.unlock();
        return written;
    }
    if (!collector) return tryWriteTakingLocks(value, false);
    // A lone write that no one hears needs the queue (applied first) and the
    // parameter's mutex, but no batch. Any other takes the rest of its locks
    // as on the general path (re-entering these two) inside a batch that
    // ends once every lock is released, so that what it makes others hear
    // is delivered with no lock held.
    bool batch = false;
    {
        CAudioParamCollector::CNoWaitQueue queue(collector);
        if (!queue.acquired() || !param->mutex.tryLock()) return false;
        bool written = writeUnheard(value);
        if (!written) {
            // The queue is held here, as in a run.
            CAudioParamCollector::CNoWaitWrite locks(param, true);
            if (locks.acquired()) {
                collector->beginBatch(CAudioParamCollector::kParamBatch);
                batch = true;
                CAudioParamLock lock(param, CAudioParamLock::Held{});
                write(value, lock, true);
                written = true;
            }
        }
        param->mutex.unlock();
        if (!batch) return written;
    }
    collector->endBatch(CAudioParamCollector::kParamBatch);
    return true;
}

bool CAudioExtParam::writeUnheard(double value) {
    CAudioParam& p = *param;
    if (!p.writeIsUnheard(this) || group < 0 || elementIndex < 0 || elementIndex >= CAudioParamValueBlock::kMaxValues)
        return false;
    const CAudioParamStorage& values = p.values;
    if (!values.isFormatted() || values.getFormat().elementSize != 1 ||
        values.getFormat().dataType != CAudioParamFormat::kTypeFloat || elementIndex >= values.getElementCount(group))
        return false;
    CAudioParamConverter* cvt = converter();
    if (!cvt) return false;
    const double n = clampNormalized(value);
    normalized.store(n, std::memory_order_relaxed);
    p.setUnheardValue(group, elementIndex, cvt->normalizedToValueCached(*p.info, 0, n, mRangeTerms), this);
    return true;
}

bool CAudioExtParam::tryWriteTakingLocks(double value, bool inRun) {
    // The batch is opened once the locks are held and ended after they are
    // released, so that a thread that delivers deferred notifications does
    // so outside them; the write's own lock takes neither again.
    // Within a run of writes the run's batch covers this one.
    CAudioParamCollector* batchCollector = nullptr;
    {
        CAudioParamCollector::CNoWaitWrite locks(param, inRun);
        if (!locks.acquired()) return false;
        if (!locks.inRun()) batchCollector = param->collector;
        if (batchCollector) batchCollector->beginBatch(CAudioParamCollector::kParamBatch);
        CAudioParamLock lock(param, CAudioParamLock::Held{});
        write(value, lock, true);
    }
    if (batchCollector) batchCollector->endBatch(CAudioParamCollector::kParamBatch);
    return true;
}

double CAudioExtParam::getDefaultNormalized() {
    if (!param) return 0.5;
    CAudioParamLock lock(param, nullptr);
    CAudioParamConverter* cvt = converter();
    if (!cvt) return 0.5;
    return cvt->valueToNormalized(*param->info, 0, defaultValue(elementIndex));
}

CString CAudioExtParam::getLabel() {
    if (!param) return CString();
    CAudioParamLock lock(param, nullptr);
    CAudioParamConverter* cvt = converter();
    return cvt ? cvt->label : CString();
}

CString CAudioExtParam::normalizedToText(double value) {
    if (!param) return CString();
    CAudioParamLock lock(param, nullptr);
    CAudioParamConverter* cvt = converter();
    if (!cvt) return CString();
    const CAudioParamInfo& info = *param->info;
    const double n = clampNormalized(value);
    double v = cvt->normalizedToValue(info, 0, n);
    // At the element's own position the text is that of the element's value,
    // as the editor shows it: the value's round trip through the position
    // may differ in the last bits and fall on the other side of a rounding
    // boundary of the text (1.35 Hz would read "1.3" here and "1.4" there).
    const CAudioParamStorage& values = param->values;
    const double* groupValues = values.isFormatted() && group >= 0 ? values.getGroupValues(group) : nullptr;
    if (groupValues && elementIndex >= 0 && elementIndex < values.getElementCount(group)) {
        const double own = groupValues[std::size_t(elementIndex) * std::size_t(values.getFormat().elementSize)];
        if (std::fabs(cvt->valueToNormalized(info, 0, own) - n) <= kSamePosition) v = own;
    }
    return cvt->valueToText(info, 0, &values.getData(), CAudioParamConverter::kFormHost, v);
}

double CAudioExtParam::textToNormalized(const CString& text) {
    if (!param) return 0.5;
    CAudioParamLock lock(param, nullptr);
    CAudioParamConverter* cvt = converter();
    if (!cvt) return 0.5;
    const CAudioParamInfo& info = *param->info;
    bool ok = false;
    double v = cvt->textToValue(info, 0, text, &ok);
    if (!ok) v = defaultValue(elementIndex);
    return cvt->valueToNormalized(info, 0, v);
}

bool CAudioExtParam::isSamePosition(double valueA, double valueB) {
    if (valueA == valueB) return true;
    if (!param) return false;
    CAudioParamLock lock(param, nullptr);
    CAudioParamConverter* cvt = converter();
    if (!cvt) return false;
    const CAudioParamInfo& info = *param->info;
    return std::fabs(cvt->valueToNormalized(info, 0, valueA) - cvt->valueToNormalized(info, 0, valueB)) <=
           kSamePosition;
}
