#pragma once

#include <cstdint>

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CObject.h"
#include "Core/COwnedArray.h"
#include "Core/CString.h"

class CAudioParamAllocDef;
class CAudioParamDef;
class CAudioParamFilterDef;
class CAudioParamRemapDef;
class CAudioParamSharedStorage;

// The first base of every process definition: in its third pass it sorts
// the parameter children into flat lists, so that building a process walks
// short arrays and looks nothing up in the object tree. Children of a
// "core:object" group (one level deep) count too, their relative paths
// prefixed with the group's name. The pointers refer to children of the
// definition; only the entries and their strings belong to the lists.
class CAudioProcessDefBaseInit : public CObject {
    TRV_ABSTRACT_OBJECT_CLASS(CAudioProcessDefBaseInit, CObject)

public:
    struct SharedStorageEntry {
        CAudioParamSharedStorage* storage;
        CString path;  // "." + [group "."] + the storage's "param"
    };
    struct FilterEntry {
        CAudioParamFilterDef* filter;
        CString groupPath;  // empty, or "." + group
    };
    struct ParamEntry {
        CAudioParamDef* param;
        CString path;  // "." + [group "."] + the definition's name
    };

    CAudioProcessDefBaseInit() = default;
    ~CAudioProcessDefBaseInit() override = default;

    CError* initChilds() override;

    // The full name that a parameter path relative to a process denotes: a
    // leading "/" makes the rest absolute; each leading "^" cuts the base
    // at its last "."; the rest follows after a "." (unless it starts with
    // one). "wetcut" and ".wetcut" against "plugin.modMain.modChorus" give
    // "plugin.modMain.modChorus.wetcut", "^drymix" "plugin.modMain.drymix",
    // "" the base itself.
    static CString resolveParamPath(const CString& relative, const CString& base);

    // "audio:param-alloc" children by "index" (a later one replaces).
    CMap<std::int32_t, CAudioParamAllocDef*> paramAllocs;
    CArray<CAudioParamRemapDef*> remapDefs;
    COwnedArray<SharedStorageEntry> sharedStorages;
    COwnedArray<FilterEntry> paramFilters;
    COwnedArray<ParamEntry> paramDefs;

private:
    // Files one child of a kind the lists hold (true), the group's name
    // being empty outside a group. Within a group only shared storages,
    // filters and parameter definitions are filed; the others are ignored.
    bool collect(CObject* child, const CString& group);
};
