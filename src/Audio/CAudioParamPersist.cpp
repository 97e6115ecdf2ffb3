// Description, defaults and persistence of a live parameter.
#include <cstring>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistryBase.h"
#include "Audio/CAudioParamStorageOps.h"
#include "Audio/CAudioParamUndoRecorder.h"
#include "Audio/CAudioParamValueBlock.h"
#include "Audio/CAudioParamWriteContext.h"
#include "Core/CBuffer.h"
#include "Core/CError.h"
#include "Core/CLog.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"

namespace {

// The zero element written when values has no default element for an index; it covers elements of
// up to eight components.
const double kZeros[8] = {};

// Fills a value block field by field: count elements starting at first in group, values pointing
// at count times format.elementSize doubles, and data the item store their ids belong to.
CAudioParamValueBlock makeBlock(std::int32_t group, std::int32_t first, std::int32_t count, bool resize, void* source,
                                const CAudioParamFormat& format, const double* values, const CAudioParamData* data) {
    CAudioParamValueBlock block;
    block.group = group;
    block.first = first;
    block.count = count;
    block.resize = resize;
    block.source = source;
    block.format = format;
    block.values = values;
    block.data = data;
    return block;
}

// The group layout of source replaces target's (groups dropped or added,
// every element rewritten); target's default values stay. Both have one
// format.
void replaceGroups(CAudioParamStorage& target, const CAudioParamStorage& source) {
    // An unformatted target takes the source's format first, so the blocks below are read in a
    // known layout.
    if (!target.isFormatted()) target.setFormat(source.getFormat());
    target.setGroupCount(source.getGroupCount());
    for (std::int32_t g = 0; g < source.getGroupCount(); ++g) {
        const std::int32_t n = source.getElementCount(g);
        // Resizing blocks make each group's element count equal the source's, with the items taken
        // from the source's store.
        target.applyValues(makeBlock(g, 0, n, true, nullptr, target.getFormat(), n > 0 ? source.getGroupValues(g) : nullptr,
                                     &source.getData()));
    }
}

// A logged line with the parameter's name as context.
void logNarrow(const CString& fullName, const char* format, std::int32_t a, std::int32_t b, bool withName) {
    CString narrow;
    CString::toNarrow(narrow, fullName);
    if (withName) logFormat(fullName, format, int(a), int(b), narrow.cText());
    else logFormat(fullName, format, int(a), int(b));
}

}  // namespace

// Compares character by character, so the match is case-sensitive: prefix "a.b." matches
// "a.b.gain" but not "A.b.gain".
bool CAudioParam::hasPrefix(const CString& text, const CString& prefix) {
    if (prefix.length() > text.length()) return false;
    for (int i = 0; i < prefix.length(); ++i)
        if (text.charAt(i) != prefix.charAt(i)) return false;
    return true;
}

void CAudioParam::setInfo(const CAudioParamInfo* newInfo, CAudioParamLock* enclosing,
                          CAudioParamWriteContext& context) {
    // The writes below nest in this lock, so the defaults are applied under one mutex hold and,
    // for an owning lock, one batch.
    CAudioParamLock lock(this, enclosing);
    if (!newInfo) return;
    // With the same name and the same format the description counts as already attached: neither
    // the registry link nor the values are redone.
    if (info && info->name == newInfo->name && info->getFormat() == newInfo->getFormat()) return;
    info = newInfo;
    // The link is cleared for every new description and set again only for a single-element float
    // parameter with a registry path and a collector; it stays null when the object found is not a
    // registry.
    programRegistry = nullptr;
    if (!info->registryPath.isEmpty() && info->elementSize == 1 && info->dataType == CAudioParamFormat::kTypeFloat &&
        collector)
        programRegistry = dynamic_cast<CAudioParamRegistryBase*>(collector->findObject(info->registryPath));

    // Only changes and immediate pass to the default writes; the caller's other context fields,
    // such as undo, do not.
    CAudioParamWriteContext defaultsContext;
    defaultsContext.changes = context.changes;
    defaultsContext.immediate = context.immediate;
    const CAudioParamStorage& defaults = info->defaults;
    const CAudioParamFormat format = info->getFormat();
    for (std::int32_t g = 0; g < defaults.getGroupCount(); ++g) {
        const std::int32_t n = defaults.getElementCount(g);
        // Group 0 goes out as the whole-storage block and later groups by index; each block also
        // resizes its group to the default's element count.
        const CAudioParamValueBlock block =
            makeBlock(g == 0 ? CAudioParamValueBlock::kWholeStorage : g, 0, n, true, this, format,
                      n > 0 ? defaults.getGroupValues(g) : nullptr, &defaults.getData());
        setValues(block, &lock, defaultsContext);
        // The same blocks rebuild resetValues, the state that resetToDefault later returns values
        // to.
        resetValues.applyValues(block);
    }
}

// Tries the remap pairs in order and returns the first whose remapped path names a definition in
// the shared object; null without a shared object or a match.
const CAudioParamInfo* CAudioParam::findDefinition(const COwnedArray<CAudioParamNameRemap>& pairs) const {
    CObject* shared = CObject::getSharedObject();
    if (!shared) return nullptr;
    const CString& fullName = getFullName();
    for (int i = 0; i < pairs.count(); ++i) {
        const CAudioParamNameRemap* pair = pairs.items()[i];
        if (!pair || !hasPrefix(fullName, pair->from)) continue;
        // Example: from "fx.", to "defs.fx." and full name "fx.eq.gain" give the path
        // "defs.fx.eq.gain".
        const CString path = pair->to + fullName.substring(pair->from.length());
        if (auto* definition = dynamic_cast<CAudioParamDef*>(shared->findObject(path))) return &definition->info;
    }
    return nullptr;
}

bool CAudioParam::attachDefinition(const COwnedArray<CAudioParamNameRemap>& pairs, CAudioParamLock* enclosing,
                                   CAudioParamWriteContext& context) {
    CAudioParamLock lock(this, enclosing);
    if (info) return true;
    const CAudioParamInfo* found = findDefinition(pairs);
    if (!found) return false;
    setInfo(found, &lock, context);
    return true;
}

// Returns values to resetValues: every group (group < 0), one group (element < 0), or one element
// after padding its group; a group past the current count is ignored.
void CAudioParam::resetToDefault(std::int32_t group, std::int32_t element, CAudioParamLock* enclosing,
                                 CAudioParamWriteContext& context, bool fromFirst) {
    CAudioParamLock lock(this, enclosing);
    if (!info || group >= values.getGroupCount()) return;

    // The block that returns group g to resetValues (empty when it lacks g).
    auto resetBlock = [this](std::int32_t g) {
        const std::int32_t n = resetValues.isFormatted() ? resetValues.getElementCount(g) : 0;
        return makeBlock(g, 0, n, true, this, resetValues.getFormat(), n > 0 ? resetValues.getGroupValues(g) : nullptr,
                         &resetValues.getData());
    };
    if (group < 0) {
        // Runs over the larger group count, so groups that resetValues lacks are written as empty
        // blocks and shrink to nothing.
        const std::int32_t groups = values.getGroupCount() > resetValues.getGroupCount() ? values.getGroupCount()
                                                                                         : resetValues.getGroupCount();
        for (std::int32_t g = 0; g < groups; ++g) setValues(resetBlock(g), &lock, context);
        return;
    }
    if (element < 0) {
        setValues(resetBlock(group), &lock, context);
        return;
    }

    // The group grows one default element at a time up to element.
    const CAudioParamFormat format = values.getFormat();
    const std::int32_t elements = values.getElementCount(group);
    // cur is where padding starts: element itself when the group already holds it, else the
    // group's end. Example: 2 elements and element 5 write default elements at 2, 3 and 4, then
    // element 5 below.
    const std::int32_t cur = values.isFormatted() && elements > element ? element : elements;
    for (std::int32_t k = cur; k < element; ++k) {
        const double* def = values.getDefElement(k);
        setValues(makeBlock(group, k, 1, false, this, format, def ? def : kZeros, &values.getData()), &lock, context);
    }
    // fromFirst takes the value from resetValues' first element of group 0 instead of the
    // element's own position.
    const std::int32_t sourceGroup = fromFirst ? 0 : group;
    const std::int32_t sourceElement = fromFirst ? 0 : element;
    // The value comes from resetValues only when it holds the source element; otherwise it is
    // values' default element for that index, or zeros.
    if (resetValues.isFormatted() && sourceElement < resetValues.getElementCount(sourceGroup)) {
        const std::int32_t esize = resetValues.getFormat().elementSize;
        const double* from = resetValues.getGroupValues(sourceGroup) + std::size_t(sourceElement) * std::size_t(esize);
        setValues(makeBlock(group, element, 1, false, this, resetValues.getFormat(), from, &resetValues.getData()), &lock,
                  context);
    } else {
        const double* def = values.getDefElement(sourceElement);
        setValues(makeBlock(group, element, 1, false, this, format, def ? def : kZeros, &values.getData()), &lock,
                  context);
    }
}

// Resets to description-level defaults: values' default elements for group 0, the description's
// default group 0 for the whole-storage group, emptiness for other groups; single elements take
// default element 0.
void CAudioParam::resetToDescriptionDefault(std::int32_t group, std::int32_t element, bool resize,
                                            CAudioParamLock* enclosing, CAudioParamWriteContext& context) {
    CAudioParamLock lock(this, enclosing);
    if (!info) return;
    const CAudioParamFormat format = values.getFormat();
    const CAudioParamData* store = &values.getData();
    const std::int32_t defElements = values.getDefElementCount();
    const CAudioParamStorage& described = info->defaults;
    const std::int32_t describedCount = described.getElementCount(0);

    if (group < 0) {
        // At least group 0 is written even when values has no groups; every other group is
        // emptied.
        const std::int32_t groups = values.getGroupCount() > 1 ? values.getGroupCount() : 1;
        for (std::int32_t g = 0; g < groups; ++g) {
            const CAudioParamValueBlock block =
                g == 0 ? makeBlock(0, 0, defElements, true, this, format, values.getDefValues(), store)
                       : makeBlock(g, 0, 0, true, this, format, nullptr, store);
            setValues(block, &lock, context);
        }
        return;
    }
    if (element == -1) {
        CAudioParamValueBlock block;
        if (group == 0)
            block = makeBlock(0, 0, defElements, true, this, format, values.getDefValues(), store);
        else if (group == CAudioParamValueBlock::kWholeStorage)
            block = makeBlock(group, 0, describedCount, true, this, format,
                              describedCount > 0 ? described.getGroupValues(0) : nullptr, &described.getData());
        else
            block = makeBlock(group, 0, 0, true, this, format, nullptr, store);
        setValues(block, &lock, context);
        return;
    }
    // A single element of a regular group takes default element 0 together with the caller's
    // resize flag.
    if (group != CAudioParamValueBlock::kWholeStorage) {
        const double* def = values.getDefElement(0);
        setValues(makeBlock(group, element, 1, resize, this, format, def ? def : kZeros, store), &lock, context);
        return;
    }
    // Element 0 (or below) of the whole storage shrinks it to the description's first default
    // element, or to nothing when the description has none.
    if (element <= 0) {
        const std::int32_t n = describedCount > 0 ? 1 : 0;
        setValues(makeBlock(group, 0, n, true, this, format, n > 0 ? described.getGroupValues(0) : nullptr,
                            &described.getData()),
                  &lock, context);
        return;
    }

    // The default element list grows by the description's element.
    if (element != defElements) {
        // Only an append of exactly one element past the current defaults is handled; any other
        // index is logged and ignored.
        logNarrow(getFullName(), "Unexpected Element %i (expected %i), param '%s'.", element, defElements, true);
        return;
    }
    const std::int32_t esize = format.elementSize;
    CBuffer<double> buffer;
    // Example: defElements 2 and element 2 give a three-element buffer holding the two current
    // defaults and then the new one.
    buffer.allocate(std::uint32_t(element + 1) * std::uint32_t(esize));
    std::memcpy(buffer.data(), values.getDefValues(), std::size_t(element) * std::size_t(esize) * sizeof(double));
    const double* last = nullptr;
    // The appended element is the description's element at the same index when it has one, else
    // its first; zeros when it has none.
    if (describedCount > 0)
        last = described.getGroupValues(0) +
               std::size_t(describedCount > element ? element : 0) * std::size_t(described.getFormat().elementSize);
    double* out = buffer.data() + std::size_t(element) * std::size_t(esize);
    CAudioParamData items;
    const bool itemTypes = format.hasItems();
    if (itemTypes) {
        // items starts as a copy of values' store so the ids of the copied elements stay valid;
        // the description's item joins it under a new id.
        items = values.getData();
        out[0] = last ? items.copyItem(CAudioParamValueBlock::idOf(last[0]), described.getData()) : 0.0;
    } else {
        for (std::int32_t k = 0; k < esize; ++k) out[k] = last ? last[k] : 0.0;
    }
    setValues(makeBlock(group, 0, element + 1, true, this, format, buffer.data(), itemTypes ? &items : store), &lock,
              context);
}

// Writes the definition name, then the storage record of group; an error is logged and out still
// receives what was written. Without a description out is untouched.
void CAudioParam::save(CByteBuffer& out, CAudioParamLock* enclosing, std::int32_t group) {
    CAudioParamLock lock(this, enclosing);
    if (!info) return;
    CWriteSeqBuffer buffer;
    CError* error = buffer.writeString(info->name);
    if (!error) error = values.save(buffer, group);
    if (error) {
        error = TRV_FRAME_CTX(error, getFullName());
        CError::log(error);
        CError::destroy(error);
    }
    buffer.getData(out);
}

// Reads a record the way load would, into a throwaway storage, and returns the error load would
// meet; the parameter itself does not change.
CError* CAudioParam::checkLoad(const CByteBuffer& data, const CAudioParamInfo& description, bool asDefaults,
                               std::int32_t group) const {
    // The formats load reads with. Attaching a description first rewrites
    // values and resetValues in its format when it has default groups.
    const bool rewritten = info != &description && description.defaults.getGroupCount() > 0;
    CAudioParamFormat format = description.getFormat();
    if (asDefaults) {
        if (resetValues.isFormatted() && !rewritten) format = resetValues.getFormat();
    } else if (group == -1 && !rewritten) {
        format = values.getFormat();
    }
    CMemoryReader reader(data);
    CString definitionName;
    TRV_CHECK_CTX(reader.readString(definitionName), getFullName());
    CAudioParamStorage loaded;
    loaded.setFormat(format);
    TRV_CHECK_CTX(loaded.load(reader), getFullName());
    return nullptr;
}

CError* CAudioParam::load(const CByteBuffer& data, CAudioParamLock* enclosing, bool asDefaults,
                          CAudioParamWriteContext& context, std::int32_t group, std::int32_t element, bool resize) {
    CAudioParamLock lock(this, enclosing);
    if (!info)
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CAudioParam_load_NoInfo Parameter '%1' has no description to load values for.",
                             getFullName());
    CMemoryReader reader(data);
    CString definitionName;
    // The definition name is read past but never compared with the description's.
    TRV_CHECK_CTX(reader.readString(definitionName), getFullName());

    // Every record is read into a temporary storage first: a record that
    // fails to read changes nothing.
    CAudioParamStorage loaded;
    // As defaults the record replaces resetValues only, clamped against the description; values,
    // listeners and undo are left alone.
    if (asDefaults) {
        loaded.setFormat(resetValues.isFormatted() ? resetValues.getFormat() : info->getFormat());
        TRV_CHECK_CTX(loaded.load(reader), getFullName());
        CAudioParamStorageOps::clampValues(loaded, *info);
        replaceGroups(resetValues, loaded);
        return nullptr;
    }

    // Group -1 takes the whole record: values are replaced directly and then published group by
    // group instead of being written through setValues.
    if (group == -1) {
        loaded.setFormat(values.getFormat());
        TRV_CHECK_CTX(loaded.load(reader), getFullName());
        CAudioParamStorageOps::clampValues(loaded, *info);

        const CString& fullName = getFullName();
        const std::int32_t before = values.getGroupCount();
        // The last argument is true for groups that exist on one side only. Example: 3 groups
        // before and 2 after record groups 0 and 1 both times, and group 2 before and then,
        // flagged, after.
        if (context.undo)
            for (std::int32_t g = 0; g < before; ++g) context.undo->recordBefore(fullName, g, values, false);
        replaceGroups(values, loaded);
        const std::int32_t after = values.getGroupCount();
        if (context.undo) {
            for (std::int32_t g = before; g < after; ++g) context.undo->recordBefore(fullName, g, values, true);
            for (std::int32_t g = 0; g < after; ++g) context.undo->recordAfter(fullName, g, values, false);
            for (std::int32_t g = after; g < before; ++g) context.undo->recordAfter(fullName, g, values, true);
        }
        const CAudioParamFormat format = values.getFormat();
        for (std::int32_t g = 0; g < after; ++g) {
            const std::int32_t n = values.getElementCount(g);
            publish(makeBlock(g, 0, n, true, this, format, n > 0 ? values.getGroupValues(g) : nullptr, &values.getData()),
                    &lock, context, true);
        }
        for (std::int32_t g = after; g < before; ++g)
            publish(makeBlock(g, 0, 0, true, this, format, nullptr, &values.getData()), &lock, context, false);
        return nullptr;
    }

    // Any other group reads a record in the description's format and uses only its group 0.
    loaded.setFormat(info->getFormat());
    TRV_CHECK_CTX(loaded.load(reader), getFullName());
    CAudioParamStorageOps::clampValues(loaded, *info);
    const std::int32_t loadedCount = loaded.getGroupCount() > 0 ? loaded.getElementCount(0) : 0;
    // An empty record resets the same target to the description's defaults instead.
    if (loadedCount <= 0) {
        resetToDescriptionDefault(group, element, resize, &lock, context);
        return nullptr;
    }
    const CAudioParamFormat format = values.getFormat();
    const double* first = loaded.getGroupValues(0);
    CAudioParamData& items = loaded.getData();
    CAudioParamValueBlock block;
    CBuffer<double> buffer;
    // The target is chosen as in resetToDescriptionDefault: the whole group, one element of a
    // regular group, the first element of the whole storage, or an append to the defaults.
    if (element == -1) {
        block = makeBlock(group, 0, loadedCount, true, this, format, first, &items);
    } else if (group != CAudioParamValueBlock::kWholeStorage) {
        block = makeBlock(group, element, 1, resize, this, format, first, &items);
    } else if (element <= 0) {
        block = makeBlock(group, 0, 1, true, this, format, first, &items);
    } else {
        const std::int32_t expected = values.getDefElementCount();
        // Example: with 3 default elements only element 3 is accepted, and the block then holds
        // the 3 defaults followed by the loaded element.
        if (element != expected) {
            logNarrow(getFullName(), "Unexpected LoadElement %i (expected %i).", element, expected, false);
            return nullptr;
        }
        // The current default elements, then the loaded one; items of the
        // defaults are copied into the loaded store under new ids.
        const std::int32_t esize = format.elementSize;
        buffer.allocate(std::uint32_t(element + 1) * std::uint32_t(esize));
        const double* defaults = values.getDefValues();
        double* out = buffer.data();
        // For item formats the defaults' items are copied into the loaded store, so the block
        // refers to a single store.
        if (format.hasItems()) {
            for (std::int32_t i = 0; i < element; ++i)
                out[i] = items.copyItem(CAudioParamValueBlock::idOf(defaults[i]), values.getData());
        } else {
            std::memcpy(out, defaults, std::size_t(element) * std::size_t(esize) * sizeof(double));
        }
        std::memcpy(out + std::size_t(element) * std::size_t(esize), first, std::size_t(esize) * sizeof(double));
        block = makeBlock(group, 0, element + 1, true, this, format, buffer.data(), &items);
    }
    setValues(block, &lock, context);
    return nullptr;
}
