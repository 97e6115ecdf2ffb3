#pragma once

#include <cstdint>

#include "Audio/CAudioParamNameRemap.h"
#include "Audio/CAudioParamStorage.h"
#include "Core/CArray.h"
#include "Core/CByteBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CMap.h"
#include "Core/COwnedArray.h"
#include "Core/CRecursiveMutex.h"
#include "Core/CString.h"

class CAudioParamCollector;
class CAudioParamFilterHook;
class CAudioParamInfo;
class CAudioParamListener;
class CAudioParamLock;
class CAudioParamRegistryBase;
class CAudioParamUndoRecorder;
class CAudioParamValueBlock;
class CError;
struct CAudioParamWatch;
struct CAudioParamWriteContext;

// One live parameter of a plug-in instance: a named set of values in groups
// of elements, each element elementSize values (text and raw parameters hold
// ids of data items). The instance's parameter collector owns it by full name
// and creates it on first request; a description (CAudioParamInfo) is
// attached later, and until then most operations do nothing.
//
// Every change, whatever its origin (host automation, editor, presets, undo,
// filters, shared data), ends in setValues (or setExistingValue, its form for
// one value overwritten in place), which under the parameter's lock
// stores the values, records undo data, queues the change for the audio
// thread, informs the program registry, notifies the listeners and runs the
// filters. The audio thread reads only audioValues, which the collector's
// change hand-off updates.
//
// Every writer takes an optional enclosing lock (null: the operation locks
// the parameter itself, opening a write batch).
class CAudioParam : public CCheckedObject {
public:
    CAudioParam() = default;
    ~CAudioParam() override = default;
    CAudioParam(const CAudioParam&) = delete;
    CAudioParam& operator=(const CAudioParam&) = delete;

    // The full name (the empty text before the collector entered it).
    const CString& getFullName() const { return name ? *name : CString::emptyString; }

    // ---- Writing ----
    // The single write path; see the class comment. A block whose first
    // element lies beyond the end of its group is written as one block from
    // the group's end, the gap filled with the storage's default elements.
    void setValues(const CAudioParamValueBlock& block, CAudioParamLock* lock, CAudioParamWriteContext& context);
    // setValues of a block that the caller knows to overwrite one value in
    // place: one element, existing already, in the storage's own float
    // format (block.format equal to values.getFormat(), kTypeFloat, element
    // size 1), not resizing, with no undo data in context. Stores the value
    // and publishes the block exactly as setValues does, without its checks
    // (a host parameter writes one at every automation point).
    void setExistingValue(const CAudioParamValueBlock& block, CAudioParamLock* lock,
                          CAudioParamWriteContext& context);
    // Whether a write by source would reach no one but the two copies: no
    // filter, no program registry, and every listener ignores source's
    // blocks. With the parameter's mutex held.
    bool writeIsUnheard(const void* source) const;
    // The immediate setExistingValue of one number (group and element
    // existing, in a float format of one-number elements) by source, for a
    // write that writeIsUnheard: stores it, and puts it into the audio copy
    // at once under the collector's watch lock, flagging the watches (a host
    // automation point with nothing else listening). The mutex is held.
    void setUnheardValue(std::int32_t group, std::int32_t element, double value, const void* source);
    // Makes group hold one element whose first value is value (float
    // parameters only; a null source names this parameter). The other values
    // of a wider element keep what element 0 of the group holds (the default
    // element when the group is empty).
    void setValue(std::int32_t group, void* source, CAudioParamLock* lock, double value);
    // Writes one element of a text parameter from a text (text parameters
    // with a description only).
    void setString(std::int32_t group, std::int32_t element, const CString& text, void* source, CAudioParamLock* lock,
                   CAudioParamWriteContext& context);
    // Writes one element of a raw parameter; the bytes are taken over.
    void setRawData(std::int32_t group, std::int32_t element, CByteBuffer&& data, void* source, CAudioParamLock* lock,
                    CAudioParamWriteContext& context);
    // The text of element (group, element) of a text parameter, read under
    // the parameter's lock: a missing element reads the storage's default
    // element of that index (element 0 past the defaults). The empty text for
    // other parameters and without description.
    CString getStringValue(std::int32_t group, std::int32_t element);

    // ---- Filters and registries ----
    // Appends a filter and, with a description attached, runs it once over
    // the current state (immediately, without undo).
    void addFilter(CAudioParamFilterHook* filter, CAudioParamLock* lock);
    // Removes the first occurrence of a filter.
    void removeFilter(CAudioParamFilterHook* filter, CAudioParamLock* lock);
    // Enters or removes a registry that owns this parameter and names a
    // preset-name parameter (no duplicates).
    void addOwningRegistry(CAudioParamRegistryBase* registry);
    void removeOwningRegistry(CAudioParamRegistryBase* registry);
    // After an edit of this parameter (locked by lock): sets the preset-name
    // parameter of every owning registry that stores this parameter to
    // "User", unless it reads "User" already; with undo, the name's change
    // is part of the edit's undo step.
    void setPresetNamesToUser(CAudioParamLock* lock, std::int32_t group, CAudioParamUndoRecorder* undo);

    // ---- Description, defaults and persistence (CAudioParamPersist.cpp) ----
    // Attaches a description and writes its default groups (group 0 as the
    // whole storage) into values and resetValues, without undo. The same
    // name and format as the attached one changes nothing.
    void setInfo(const CAudioParamInfo* info, CAudioParamLock* lock, CAudioParamWriteContext& context);
    // Finds the definition of this parameter through a registry's remapping
    // pairs and attaches its description; true when one is attached.
    bool attachDefinition(const COwnedArray<CAudioParamNameRemap>& pairs, CAudioParamLock* lock,
                          CAudioParamWriteContext& context);
    // The description attachDefinition would attach (null when none is
    // found); attaches nothing.
    const CAudioParamInfo* findDefinition(const COwnedArray<CAudioParamNameRemap>& pairs) const;
    // Writes resetValues back (group -1: every group; element -1: the whole
    // group; element e: the elements up to e, e from resetValues or, with
    // fromFirst, from group 0 element 0).
    void resetToDefault(std::int32_t group, std::int32_t element, CAudioParamLock* lock,
                        CAudioParamWriteContext& context, bool fromFirst);
    // Writes the description's defaults back (group 9999: the default
    // elements themselves).
    void resetToDescriptionDefault(std::int32_t group, std::int32_t element, bool resize, CAudioParamLock* lock,
                                   CAudioParamWriteContext& context);
    // The per-parameter preset record: the description's name, then values
    // for one group or all (-1). Write errors are logged.
    void save(CByteBuffer& out, CAudioParamLock* lock, std::int32_t group);
    // Reads a per-parameter record (values are clamped to the description's
    // ranges): asDefaults into resetValues only; group -1 the whole storage,
    // which changes only when the whole record reads; else the record's
    // first element into (group, element), or all of its group 0 (element
    // -1).
    CError* load(const CByteBuffer& data, CAudioParamLock* lock, bool asDefaults, CAudioParamWriteContext& context,
                 std::int32_t group, std::int32_t element, bool resize);
    // Reads a record as load would once description is attached (the
    // current one, or one that a preset is about to attach), changing
    // nothing; its error is the one load would return. The caller holds the
    // parameter's lock.
    CError* checkLoad(const CByteBuffer& data, const CAudioParamInfo& description, bool asDefaults,
                      std::int32_t group) const;
    // Every character of prefix equals text's at the same place (either
    // width); an empty prefix matches.
    static bool hasPrefix(const CString& text, const CString& prefix);

    // ---- Audio side (CAudioParamCollector owns the watch pool) ----
    // Appends a watch; *groupMask gets the groups the audio copy holds
    // (group -1) or the watched group's bit, *audioValuesOut the audio copy.
    // Null when the parameter has no collector.
    CAudioParamWatch* addWatch(CAudioParamStorage** audioValuesOut, std::uint8_t* changed, std::uint32_t* groupMask,
                               std::int32_t group, std::int32_t element);
    void removeWatch(CAudioParamWatch* watch);
    // Applies a block to audioValues and flags the matching watches. The
    // caller holds the collector's watch lock.
    void applyAudioBlock(const CAudioParamValueBlock& block);

    // ---- Fields ----
    // Guards values, resetValues, info, programRegistry and the filters and
    // serialises writes (CAudioParamLock).
    CRecursiveMutex mutex;
    // Set when the collector hands the parameter out; null before.
    CAudioParamCollector* collector = nullptr;
    const CAudioParamInfo* info = nullptr;
    // Points at the key of the collector's table node.
    const CString* name = nullptr;
    CAudioParamStorage values;
    CAudioParamStorage resetValues;
    CArray<CAudioParamFilterHook*> filters;
    // This parameter's entry in the collector's listener table (null while
    // it has no listener); changed only under this parameter's mutex and the
    // collector's notifier mutex.
    CMap<CAudioParamListener*, std::int32_t>* listeners = nullptr;
    // Watch list (links guarded by the collector's watch lock).
    CAudioParamWatch* firstWatch = nullptr;
    CAudioParamWatch* lastWatch = nullptr;
    // The audio thread's copy.
    CAudioParamStorage audioValues;
    // Registry whose program this parameter selects, or null.
    CAudioParamRegistryBase* programRegistry = nullptr;
    CRecursiveMutex registryMutex;
    CArray<CAudioParamRegistryBase*> registries;

private:
    // Steps 4 to 7 of a write: queue, program registry, listeners, filters.
    void publish(const CAudioParamValueBlock& block, CAudioParamLock* lock, CAudioParamWriteContext& context,
                 bool toRegistry);
    // Replaces block by one that starts at the group's end when it starts
    // beyond it, and writes that one; false when block needs no extension.
    bool writeExtended(const CAudioParamValueBlock& block, CAudioParamLock* lock, CAudioParamWriteContext& context);
    void flagWatches(const CAudioParamValueBlock& block);
    // Writes record undo data when the values are kept anywhere: a storable
    // or persistent description, or a global-only one of an owning registry
    // that stores those in its presets.
    bool recordsUndo();
};
